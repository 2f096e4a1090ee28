import { readFileSync } from 'node:fs';

const source = readFileSync(new URL('../../src/resources/feed.js', import.meta.url), 'utf8');
export const quantum = 128;

/** feed.js run as a plain function with small stand-ins for the AudioWorklet scope; its classes
    come back. (A vm context would slow every global lookup down and distort the CPU figures.) */
function loadFeedScript(rate, registered, script = source, WallDate = Date) {
  const AudioWorkletProcessor = class { constructor() { this.port = { posted: [], postMessage(m) { this.posted.push(m); } }; } };
  const registerProcessor = (name, cls) => { registered[name] = cls; };
  return new Function('AudioWorkletProcessor', 'registerProcessor', 'sampleRate', 'Date',
    `${script}\nreturn { FrameRing, SharedCounters, StreamReader };`)(AudioWorkletProcessor, registerProcessor, rate, WallDate);
}

export const { FrameRing, SharedCounters, StreamReader } = loadFeedScript(48000, {});

/** The feed worklet; render() runs one render quantum. `currentTime` is the one global it reads
    while running, and the wall clock (Date.now(), whole ms) the other: both advance by one
    quantum's duration per render(), so the harness is a device that renders in real time. A test
    moves the wall clock alone with `scope.wallMs` (or stall(ms): the page stopped, its context's
    clock with it), and render(0) renders at a frozen wall time (a device catching up, or the quanta
    of one device call). With `shared`, frames reach it through a shared ring, as from the page's
    worker, and it reports through shared counters; deliver() sends a chunk either way. `script`
    runs another version of feed.js (a benchmark's before and after); renderInPlace() leaves the
    quantum in `left` and `right`. */
export function makeFeed(rate = 48000, { shared = false, script = source } = {}) {
  const scope = { currentTime: 0, wallMs: 1735689600000, registered: {} };
  const WallDate = class extends Date {
    static now() { return Math.floor(scope.wallMs); }
  };
  globalThis.currentTime = 0;
  loadFeedScript(rate, scope.registered, script, WallDate);
  const Feed = scope.registered['mix-feed'];
  if (!Feed) throw new Error('feed.js registers no "mix-feed"');
  const memory = shared
    ? { ring: FrameRing.allocate(Math.floor(rate)), counters: SharedCounters.allocate(Feed.report.length) }
    : null;
  const feed = new Feed(memory ? { processorOptions: memory } : undefined);
  const writer = memory && new FrameRing(memory.ring);
  const counters = memory && new SharedCounters(memory.counters);
  const left = new Float32Array(quantum);
  const right = new Float32Array(quantum);
  const quantumMs = quantum / rate * 1000;
  const renderInPlace = (wallStepMs = quantumMs) => {
    globalThis.currentTime = scope.currentTime;
    feed.process([], [[left, right]]);
    scope.currentTime += quantum / rate;
    scope.wallMs += wallStepMs;
  };
  return {
    feed, scope, writer, counters, left, right, quantumMs,
    deliver(chunk) {
      if (writer) return writer.write(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength));
      feed.push(chunk);
      return true;
    },
    render(wallStepMs) {
      renderInPlace(wallStepMs);
      return [Float32Array.from(left), Float32Array.from(right)];
    },
    renderInPlace,
    stall(ms) {
      scope.wallMs += ms;
    },
  };
}
