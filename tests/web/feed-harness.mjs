import { readFileSync } from 'node:fs';

const source = readFileSync(new URL('../../src/resources/feed.js', import.meta.url), 'utf8');
export const quantum = 128;

/** feed.js with small stand-ins for the AudioWorklet scope; render() runs one render quantum.
    The script runs as a plain function (a vm context would slow every global lookup down and
    distort the CPU figures); `currentTime` is the one global it reads while running. */
export function makeFeed(rate = 48000) {
  const scope = { currentTime: 0, registered: {} };
  globalThis.currentTime = 0;
  const AudioWorkletProcessor = class { constructor() { this.port = { posted: [], postMessage(m) { this.posted.push(m); } }; } };
  const registerProcessor = (name, cls) => { scope.registered[name] = cls; };
  new Function('AudioWorkletProcessor', 'registerProcessor', 'sampleRate', source)(AudioWorkletProcessor, registerProcessor, rate);
  const Feed = scope.registered['mix-feed'];
  if (!Feed) throw new Error('feed.js registers no "mix-feed"');
  const feed = new Feed();
  const left = new Float32Array(quantum);
  const right = new Float32Array(quantum);
  return {
    feed, scope,
    render() {
      globalThis.currentTime = scope.currentTime;
      feed.process([], [[left, right]]);
      scope.currentTime += quantum / rate;
      return [Float32Array.from(left), Float32Array.from(right)];
    },
    renderInPlace() {
      globalThis.currentTime = scope.currentTime;
      feed.process([], [[left, right]]);
      scope.currentTime += quantum / rate;
    },
  };
}
