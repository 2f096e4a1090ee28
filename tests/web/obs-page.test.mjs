// The OBS page in Debian's headless Chromium (driven by playwright-core, never a downloaded
// browser): against the built VST3 playing in the test host, and against small stand-in servers
// for the failure and reconnection cases. The page has two ways to bring the stream to its
// worklet, and the tests run both: the shared ring (a worker reads the stream into memory shared
// with the worklet; the page is cross-origin isolated) and messages (the page reads the stream
// and posts each chunk; ?ring=0, or a page the browser could not isolate).
import { test as nodeTest, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import { chromium } from 'playwright-core';

const hostCommand = process.env.LUMO_HOST_COMMAND;
const bundle = process.env.LUMO_VST3_BUNDLE;
const shots = process.env.LUMO_SCREENSHOT_DIR || '/tmp';
const page = readFileSync(new URL('../../src/resources/obs.html', import.meta.url));
const script = readFileSync(new URL('../../src/resources/feed.js', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The delay checks compare two clocks to within 5 ms, so they run on their own, with no other
// test loading the machine (LUMO_PAGE_TESTS=delay; ctest runs them serially); the rest run with
// LUMO_PAGE_TESTS=others, and both groups without it. The others mostly wait on real time, so
// ctest runs them as parts side by side, each with its own browser: LUMO_PAGE_PART=k/n takes every
// n-th of them in the order they are declared, from the k-th (1 to n).
const group = process.env.LUMO_PAGE_TESTS || 'all';
const [part, parts] = (process.env.LUMO_PAGE_PART || '1/1').split('/').map(Number);
const isDelayCheck = (name) => /the delay shown is within/.test(name);
let othersDeclared = 0;
const isInThisPart = (name) => isDelayCheck(name) || othersDeclared++ % parts === part - 1;
const isInThisGroup = (name) => group === 'all' || (group === 'delay') === isDelayCheck(name);
const test = (name, body) => nodeTest(name, { skip: !(isInThisPart(name) && isInThisGroup(name)) }, body);

let browser;
before(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu', '--disable-quic',
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => { await browser?.close(); });

/** `lumo-host play` with the built VST3; resolves once it printed the address. With
    `--commands` among `extra`, status() asks the test host what the server says of its instance
    (its "status" line) and command() sends it another line. */
async function startPlugin(seconds = 30, extra = [], env = {}) {
  const commands = extra.includes('--commands');
  const child = spawn(hostCommand, ['play', bundle, '--seconds', String(seconds), ...extra],
    { stdio: [commands ? 'pipe' : 'ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  for (let waited = 0; waited < 20000 && !output.includes('OBS address: '); waited += 50) await sleep(50);
  const match = output.match(/OBS address: (\S+)/);
  assert.ok(match, output);
  const ramp = output.match(/Ramp frame 0 due at Unix time ([\d.]+) ms/);
  const command = (line) => child.stdin.write(line + '\n');
  const status = async () => {
    const from = output.length;
    command('status');
    for (let waited = 0; waited < 5000; waited += 10) {
      const line = output.slice(from).match(/Servers: (.*)\n/);
      if (line) return JSON.parse(line[1])[0];
      await sleep(10);
    }
    throw new Error(`no status line: ${output.slice(from)}`);
  };
  // A plug-in still closing holds its port: the next test's plug-in would take another, and a
  // reloaded instance (its port automatic) the first one freed, away from its page.
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const force = setTimeout(() => child.kill('SIGKILL'), 10000);
    child.once('exit', () => { clearTimeout(force); resolve(); });
    child.kill('SIGINT');
  });
  return {
    url: match[1], rampStartMs: ramp && Number(ramp[1]), output: () => output, stop, command, status,
  };
}

/** Asks the server until what it says of its page passes `predicate` or `timeoutMs` have gone by;
    the last answer, and how long it took. */
async function waitForServer(plugin, predicate, timeoutMs) {
  const start = Date.now();
  for (;;) {
    const server = await plugin.status();
    const after = Date.now() - start;
    if (predicate(server.page, server) || after >= timeoutMs) return { ...server, after };
    await sleep(50);
  }
}

/** A report as the page sends it: every key once, in this order, whole numbers and known words. */
const reportPattern = new RegExp('^stream=([0-9a-f]{16})&played=(\\d+)&underruns=(\\d+)&skips=(\\d+)&reserve=(\\d+)'
  + '&ppm=(-?\\d+)&delay=(\\d+)&context=(running|suspended|closed|interrupted)&rate=(\\d+)&path=(ring|messages)'
  + '&onair=(1|0|unknown)$');
function readReport(query) {
  const match = query.match(reportPattern);
  if (!match) return null;
  const [, stream, played, underruns, skips, reserve, ppm, delay, contextState, rate, path, onair] = match;
  return {
    stream, played: +played, underruns: +underruns, skips: +skips, reserve: +reserve, ppm: +ppm, delay: +delay,
    context: contextState, rate: +rate, path, onair,
  };
}

/** The two ways the page brings the stream to its worklet, and the query that asks for each. */
const transports = [['shared ring', ''], ['messages', 'ring=0']];
const withQuery = (url, ...parts) => {
  const query = parts.filter((part) => part).join('&');
  return query ? `${url}?${query}` : url;
};

/** A page in a fresh context with the given browser language; counts the AudioContexts it builds
    (window.__audioContexts keeps them) and the stream requests it makes (from its worker too),
    keeps the answers to them (status, the stream's token, and when), the reports it sends its
    server (query, when, and the answer) and every state text it shows after loading. With
    `inObs` the page finds the object OBS gives its Browser sources; `initScripts` run before the
    page's own. */
async function openPage(url, locale, { inObs = false, initScripts = [] } = {}) {
  const context = await browser.newContext({ locale });
  const tab = await context.newPage();
  let streamRequests = 0;
  const answers = [];
  const reports = [];
  const sent = new Map();
  context.on('request', (request) => {
    if (request.url().includes('/obs-stream')) streamRequests++;
    if (request.url().includes('/obs-report')) {
      const report = { query: new URL(request.url()).search.slice(1), at: Date.now(), status: null };
      sent.set(request, report);
      reports.push(report);
    }
  });
  context.on('response', (response) => {
    if (response.url().includes('/obs-stream')) {
      answers.push({ status: response.status(), at: Date.now(), token: response.headers()['x-lumo-stream'] });
    }
    if (sent.has(response.request())) sent.get(response.request()).status = response.status();
  });
  await tab.addInitScript(() => {
    const Original = window.AudioContext;
    window.__contexts = 0;
    window.__audioContexts = [];
    window.AudioContext = class extends Original {
      constructor(...args) { super(...args); window.__contexts++; window.__audioContexts.push(this); }
    };
    window.__states = [];
    document.addEventListener('DOMContentLoaded', () => {
      const state = document.getElementById('state');
      new MutationObserver(() => window.__states.push(state.textContent)).observe(state, { childList: true });
    });
  });
  if (inObs) await tab.addInitScript(() => { window.obsstudio = { pluginVersion: '2.24.0' }; });
  for (const script of initScripts) await tab.addInitScript(script);
  await tab.goto(url);
  return {
    tab, streamRequests: () => streamRequests, answers: () => answers.slice(), reports: () => reports.slice(),
    close: () => context.close(),
  };
}

/** What OBS tells a Browser source's page when the source goes on air or leaves it. */
const setOnAir = (tab, active) => tab.evaluate((value) => {
  window.dispatchEvent(new CustomEvent('obsSourceActiveChanged', { detail: { active: value } }));
}, active);

const statesShown = (tab) => tab.evaluate(() => window.__states);

const obs = (tab) => tab.evaluate(() => ({ ...window.__lumoObs, contexts: window.__contexts }));

async function waitFor(tab, predicate, timeoutMs = 10000) {
  for (let waited = 0; waited < timeoutMs; waited += 100) {
    const state = await obs(tab);
    if (predicate(state)) return state;
    await sleep(100);
  }
  return obs(tab);
}

/** The delay the page shows once it has played cleanly for 2 s (no underrun, and a figure that
    held within 10 ms), or null when it did not within `timeoutMs`. */
async function cleanDelay(tab, timeoutMs = 15000) {
  for (const start = Date.now(); Date.now() - start < timeoutMs;) {
    const before = await obs(tab);
    const figures = [];
    for (let i = 0; i < 10; i++) {
      figures.push((await obs(tab)).delay);
      await sleep(200);
    }
    await sleep(600); // the worklet reports twice a second
    const after = await obs(tab);
    if (after.underruns === before.underruns && Math.max(...figures) - Math.min(...figures) <= 10) return figures.at(-1);
  }
  return null;
}

for (const [transport, query, locale, receiving, delayPattern] of [
  ['shared ring', '', 'en-US', 'receiving, 48 kHz stereo', /^delay ≈ (\d+) ms$/],
  ['messages', 'ring=0', 'fr-FR', 'reçu, 48 kHz stéréo', /^retard\u00a0≈\u00a0(\d+)\u00a0ms$/],
]) {
  test(`${transport}: plays the plug-in: connected, frames at the stream rate, the state text and the delay in ${locale}, meters moving`, async (t) => {
    const plugin = await startPlugin();
    const { tab, close } = await openPage(withQuery(plugin.url, 'vu=1', query), locale);
    try {
      const first = await waitFor(tab, (s) => s.connected && s.frames > 0);
      assert.equal(first.connected, true);
      assert.equal(first.transport, transport);
      assert.equal(first.state, receiving);
      assert.equal(first.rate, 48000);
      assert.equal(await tab.evaluate(() => crossOriginIsolated), true, 'the server asks for isolation on both ways');

      // The pace itself is measured against the frames played (the live test), not the wall clock.
      const start = (await obs(tab)).frames;
      const later = await waitFor(tab, (s) => s.frames > start + 48000 && s.received > 48000, 10000);
      assert.ok(later.frames > start + 48000, `frames stopped at ${later.frames}`);
      assert.ok(later.received > 48000, `the worklet took in ${later.received} frames`);

      assert.ok(await tab.isVisible('#box'));
      assert.equal(await tab.textContent('#box b'), 'LUMO');
      const widths = await tab.evaluate(() => [meterL.style.width, meterR.style.width].map(parseFloat));
      assert.ok(widths.every((w) => w > 10), `meters at ${widths}`);
      // The box shows what window.__lumoObs says. Both are read in the animation frame that
      // redrew the box, after it; the reserve may move by a chunk in between.
      const shown = await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(
        () => resolve([document.getElementById('delay').textContent, window.__lumoObs.delay]))));
      const match = shown[0].match(delayPattern);
      assert.ok(match, `the box says ${JSON.stringify(shown[0])}`);
      assert.ok(Math.abs(Number(match[1]) - shown[1]) <= 20, JSON.stringify(shown));
      // The delay the page adds: its reserve (60 ms or more when the audio comes in bursts, as
      // on a loaded machine), the browser's output latency, the server's wait. A page the machine
      // starves plays on a reserve it has not refilled, or drops out: the figure is read while
      // the page plays cleanly.
      const delay = await cleanDelay(tab);
      if (delay === null) t.diagnostic('the delay was not checked: the page never played cleanly for 2 s, the machine is too busy');
      else assert.ok(delay > 60 && delay < 2000, `delay ${delay} ms`);
      await tab.screenshot({ path: `${shots}/obs-vu-${locale}.png` });
    } finally {
      await close();
      await plugin.stop();
    }
  });
}

test('in a French browser the state text is French; without ?vu=1 nothing is visible', async () => {
  const plugin = await startPlugin();
  const { tab, close } = await openPage(plugin.url, 'fr-FR');
  try {
    const state = await waitFor(tab, (s) => s.connected);
    assert.equal(state.state, 'reçu, 48 kHz stéréo');
    assert.equal(await tab.isVisible('#box'), false);
    assert.equal(await tab.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await tab.screenshot({ path: `${shots}/obs-hidden-fr.png`, omitBackground: true });
  } finally {
    await close();
    await plugin.stop();
  }
});

test('exact: the same feed.js in an OfflineAudioContext, fed from the real stream by messages and through the shared ring, plays every frame bit for bit both ways', async () => {
  const plugin = await startPlugin(30, ['--test-signal', 'ramp']);
  const context = await browser.newContext();
  const tab = await context.newPage();
  try {
    // A page of the plug-in's origin, cross-origin isolated like the OBS page, that does not run
    // the OBS script itself; it loads feed.js for the ring's writer.
    await tab.goto(plugin.url.replace('/obs', '/feed.js'));
    const result = await tab.evaluate(async () => {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = '/feed.js';
        script.onload = resolve;
        script.onerror = reject;
        document.head.append(script);
      });
      const response = await fetch('/obs-stream', { cache: 'no-store' });
      const reader = response.body.getReader();
      let bytes = new Uint8Array(0);
      while (bytes.length < 16 + 8 * 48000) {
        const { value } = await reader.read();
        const joined = new Uint8Array(bytes.length + value.length);
        joined.set(bytes);
        joined.set(value, bytes.length);
        bytes = joined;
      }
      await reader.cancel();
      const rate = new DataView(bytes.buffer).getUint32(4, true);
      const frameCount = Math.floor((bytes.length - 16) / 8);
      const input = new Float32Array(bytes.buffer.slice(16, 16 + frameCount * 8));

      // The stream itself: the ramp, frame after frame (right = 0.5 - left).
      let streamErrors = 0;
      for (let i = 1; i < frameCount; i++) {
        const step = (input[2 * i] - input[2 * i - 2]) * 8388608;
        if (step !== 1 && step !== -(4194304 - 1)) streamErrors++;
        if (input[2 * i + 1] !== 0.5 - input[2 * i]) streamErrors++;
      }

      // The worklet, fed at the pace it plays: 512 frames every 512 frames of render time. Every
      // chunk, the first included, goes while rendering is suspended at a known frame, so when it
      // arrives does not depend on how busy the machine is.
      const step = 512;
      const preload = 6 * step;
      const opening = 128;
      async function render(sharedRing) {
        const offline = new OfflineAudioContext(2, frameCount, rate);
        await offline.audioWorklet.addModule('/feed.js');
        const memory = sharedRing
          ? { ring: FrameRing.allocate(rate), counters: SharedCounters.allocate(MixFeed.report.length) }
          : null;
        const node = new AudioWorkletNode(offline, 'mix-feed', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], ...(memory ? { processorOptions: memory } : {}),
        });
        node.connect(offline.destination);
        const writer = memory && new FrameRing(memory.ring);
        const send = (chunk) => {
          if (writer) writer.write(new Uint8Array(chunk.buffer));
          else node.port.postMessage(chunk);
        };
        const preloaded = input.slice(0, 2 * preload);
        offline.suspend(opening / rate).then(() => { send(preloaded); offline.resume(); });
        for (let at = preload, k = 1; at + step <= frameCount; at += step, k++) {
          const chunk = input.slice(2 * at, 2 * (at + step));
          offline.suspend((opening + k * step) / rate).then(() => { send(chunk); offline.resume(); });
        }
        const rendered = await offline.startRendering();
        return [rendered.getChannelData(0), rendered.getChannelData(1)];
      }

      // Playing starts 60 ms behind the newest frame: the ramp says where.
      function compare([left, right]) {
        let first = 0;
        while (first < frameCount && left[first] === 0 && right[first] === 0) first++;
        const from = Math.round((left[first] - input[0]) * 8388608);
        let played = 0;
        let mismatches = 0;
        for (let i = first; i < frameCount && from + played < frameCount - step; i++, played++)
          if (left[i] !== input[2 * (from + played)] || right[i] !== input[2 * (from + played) + 1]) mismatches++;
        return { first, from, played, mismatches };
      }

      const byMessages = await render(false);
      const byRing = await render(true);
      let differences = 0;
      for (let c = 0; c < 2; c++) for (let i = 0; i < frameCount; i++) if (!Object.is(byMessages[c][i], byRing[c][i])) differences++;
      return { rate, frameCount, streamErrors, messages: compare(byMessages), ring: compare(byRing), differences };
    });

    assert.equal(result.rate, 48000);
    assert.equal(result.streamErrors, 0, 'the stream carries the test signal, frame after frame');
    for (const way of ['messages', 'ring']) {
      assert.ok(result[way].played > 40000, `${way}: ${result[way].played} frames compared`);
      assert.equal(result[way].mismatches, 0, JSON.stringify(result));
    }
    assert.equal(result.differences, 0, `the two ways differ: ${JSON.stringify(result)}`);
  } finally {
    await context.close();
    await plugin.stop();
  }
});

for (const [transport, query] of transports) {
  test(`${transport}, live: a tap after mix-feed sees every non-silent frame in order, at the stream's pace`, async () => {
    const plugin = await startPlugin(30, ['--test-signal', 'ramp']);
    const context = await browser.newContext({ locale: 'en-US' });
    const tab = await context.newPage();
    await tab.addInitScript(() => {
      const tapCode = `registerProcessor('tap', class extends AudioWorkletProcessor {
        process(inputs) {
          const input = inputs[0];
          if (input.length > 0) this.port.postMessage([input[0].slice(), (input[1] || input[0]).slice()]);
          return true;
        }
      });`;
      const seen = { frames: 0, wrong: 0, backwards: 0, jumps: 0, steps: 0, advance: 0 };
      window.__tap = seen;
      let previous = -1;
      let leadIn = 48; // the tap may join while the feed already plays, just after its start
      const Original = window.AudioWorkletNode;
      window.AudioWorkletNode = class extends Original {
        constructor(audioContext, name, options) {
          super(audioContext, name, options);
          if (name !== 'mix-feed') return;
          const feedNode = this;
          const url = URL.createObjectURL(new Blob([tapCode], { type: 'application/javascript' }));
          audioContext.audioWorklet.addModule(url).then(() => {
            const tap = new Original(audioContext, 'tap', { numberOfInputs: 1, numberOfOutputs: 1 });
            const mute = audioContext.createGain();
            mute.gain.value = 0;
            feedNode.connect(tap).connect(mute).connect(audioContext.destination);
            tap.port.onmessage = ({ data: [left, right] }) => {
              for (let i = 0; i < left.length; i++) {
                // After silence (and at the very start, from the ring's initial zeros) the
                // interpolator's 48 taps still reach back into that silence: the first frames ring
                // in from it and are not checked.
                if (left[i] === 0 && right[i] === 0) { previous = -1; leadIn = 48; continue; }
                if (leadIn > 0) { leadIn--; continue; }
                if (Math.abs(left[i] + right[i] - 0.5) > 1e-4) { seen.wrong++; continue; }
                const index = left[i] * 8388608;
                if (previous >= 0) {
                  // Interpolated frames read as positions; float precision blurs them by a few hundredths.
                  const step = index - previous;
                  if (step <= 0 && step > -4000000) seen.backwards++;
                  else if (step > 1.1 || step < 0.9) seen.jumps++; // a skip after a burst, a drop
                  else { seen.steps++; seen.advance += step; }
                }
                previous = index;
                seen.frames++;
              }
            };
          });
        }
      };
    });
    try {
      await tab.goto(withQuery(plugin.url, query));
      await waitFor(tab, (s) => s.connected);
      await sleep(6000);
      const seen = await tab.evaluate(() => ({ ...window.__tap, underruns: window.__lumoObs.underruns }));
      assert.ok(seen.frames > 4 * 48000, JSON.stringify(seen));
      assert.equal(seen.wrong, 0, JSON.stringify(seen));
      assert.equal(seen.backwards, 0, JSON.stringify(seen));
      // The playing speed: stream frames per frame played, between skips.
      const pace = seen.advance / seen.steps;
      assert.ok(Math.abs(pace - 1) < 0.02, `pace ${pace}, ${JSON.stringify(seen)}`);
    } finally {
      await context.close();
      await plugin.stop();
    }
  });
}

/** Records, for each render quantum the feed plays, when its first frame leaves the browser (in
    Unix milliseconds, from the context's output timestamp), the ramp indices of its first and
    last frames, and its context time. */
function recordPlayingTimes() {
  const tapCode = `registerProcessor('clock-tap', class extends AudioWorkletProcessor {
    process(inputs) {
      const left = inputs[0][0];
      if (left && left[0] !== 0) this.port.postMessage([currentTime, left[0], left[left.length - 1]]);
      return true;
    }
  });`;
  window.__played = [];
  const Original = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends Original {
    constructor(audioContext, name, options) {
      super(audioContext, name, options);
      if (name !== 'mix-feed') return;
      const feedNode = this;
      const url = URL.createObjectURL(new Blob([tapCode], { type: 'application/javascript' }));
      audioContext.audioWorklet.addModule(url).then(() => {
        const tap = new Original(audioContext, 'clock-tap', { numberOfInputs: 1, numberOfOutputs: 1 });
        const mute = audioContext.createGain();
        mute.gain.value = 0;
        feedNode.connect(tap).connect(mute).connect(audioContext.destination);
        tap.port.onmessage = ({ data: [time, first, last] }) => {
          const stamp = audioContext.getOutputTimestamp();
          const leaves = performance.timeOrigin + stamp.performanceTime + (time - stamp.contextTime) * 1000;
          window.__played.push([leaves, first * 8388608, last * 8388608, time]);
        };
      });
    }
  };
}

/** Whether the quanta recorded went on one after another: each one a render quantum after the
    last (silence is not recorded), from the frame after the last one played, and leaving the
    browser a quantum's time after it (within the output timestamp's own jitter): a browser whose
    output was starved loses or repeats time there. */
function playedOnAndOn(played) {
  return played.every(([leaves, first, , time], i) => {
    if (i === 0) return true;
    const [previousLeaves, , last, previousTime] = played[i - 1];
    return Math.abs(time - previousTime - 128 / 48000) < 1e-6 && Math.abs(first - last - 1) < 2
      && Math.abs(leaves - previousLeaves - 128 / 48) < 5;
  });
}

// The delay a broadcaster offsets in OBS, measured: each frame of the ramp tells its index, the
// test host says when frame 0 was due (block n enters the plug-in n block periods later), and the
// browser says when each rendered frame leaves it. Both clocks are this machine's.
for (const [transport, query, block] of [['shared ring', '', 256], ['shared ring', '', 1024], ['messages', 'ring=0', 1024]]) {
  test(`${transport}, ${block}-frame host blocks: the delay shown is within 5 ms of the delay measured from the plug-in to the browser's output`, async (t) => {
    const plugin = await startPlugin(30, ['--test-signal', 'ramp', '--block', String(block)]);
    assert.ok(plugin.rampStartMs > 0, plugin.output());
    const context = await browser.newContext({ locale: 'en-US' });
    const tab = await context.newPage();
    await tab.addInitScript(recordPlayingTimes);
    try {
      await tab.goto(withQuery(plugin.url, query));
      await waitFor(tab, (s) => s.connected && s.received > 0);
      // The smoothed reserve settles after the start.
      await sleep(3000);
      const blockMs = block / 48;
      const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

      // One window of 5 s: the delay shown every 200 ms, and the delay of every quantum played.
      const measureWindow = async () => {
        const from = await tab.evaluate(() => window.__played.length);
        const before = await obs(tab);
        const shown = [];
        for (let i = 0; i < 25; i++) {
          shown.push((await obs(tab)).delay);
          await sleep(200);
        }
        const played = await tab.evaluate((first) => window.__played.slice(first), from);
        const state = await obs(tab);
        const measured = played.map(([leaves, first, last]) => {
          let sum = 0;
          for (let i = 0; i < 128; i++) {
            const index = first + (last - first) * i / 127;
            const entered = plugin.rampStartMs + Math.floor(index / block) * blockMs;
            sum += leaves + i / 48 - entered;
          }
          return sum / 128;
        });
        // The worklet reports twice a second: an underrun late in the window shows after it.
        await sleep(600);
        const after = await obs(tab);
        const cutsBetween = (one, other) => one.underruns !== other.underruns || (one.skips ?? 0) !== (other.skips ?? 0);
        return { shown, measured, state, clean: !cutsBetween(before, after) && playedOnAndOn(played) };
      };

      // A browser starved of the processor drops out and refills, and its reserve climbs while
      // the smoothed figure follows: such a window says nothing of the figure. It is measured
      // again, up to four windows in all; a machine too busy for any says so, and the accuracy
      // itself is the show simulator's to measure (benchmarks/show-sim.mjs).
      let sample;
      for (let attempt = 0; attempt < 4; attempt++) {
        sample = await measureWindow();
        if (sample.clean) break;
      }
      const { shown, measured, state } = sample;
      assert.equal(state.transport, transport);
      const report = `shown ${mean(shown).toFixed(1)} ms, measured ${mean(measured).toFixed(1)} ms `
        + `(${Math.min(...measured).toFixed(1)} to ${Math.max(...measured).toFixed(1)}), ${JSON.stringify(state)}`;
      if (!sample.clean) {
        t.skip(`not measured: no window of 5 s in which the page played without an underrun or a skip: ${report}`);
        return;
      }
      assert.ok(measured.length > 4 * 375 * 0.9, `${measured.length} quanta timed`);
      assert.ok(Math.abs(mean(shown) - mean(measured)) <= 5, report);
    } finally {
      await context.close();
      await plugin.stop();
    }
  });
}

test('a page served from another local port can neither start nor steal the stream', async () => {
  const plugin = await startPlugin(30, [], { LUMO_DEBUG: '1' });
  const { tab, streamRequests, close } = await openPage(plugin.url, 'en-US');
  const other = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><title>another program</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const context = await browser.newContext();
  const foreign = await context.newPage();
  try {
    await waitFor(tab, (s) => s.connected && s.frames > 0);
    await foreign.goto(`http://127.0.0.1:${other.address().port}/`);
    const stream = plugin.url.replace(/\/obs$/, '/obs-stream');
    const outcomes = await foreign.evaluate(async (address) => {
      const attempt = async (how) => {
        try { return (await how()).status; } catch (e) { return 'refused'; }
      };
      const cors = await attempt(() => fetch(address));
      const noCors = await attempt(() => fetch(address, { mode: 'no-cors' }));
      const audio = new Audio(address);
      audio.muted = true;
      audio.play().catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 1500));
      audio.pause();
      return { cors, noCors, audioError: audio.error ? audio.error.code : null };
    }, stream);
    assert.ok(outcomes.audioError !== null, JSON.stringify(outcomes));

    // Every stream the server opened is one the OBS page asked for (a loaded machine may make
    // it reconnect, never the other page).
    await sleep(1500);
    const state = await waitFor(tab, (s) => s.connected);
    assert.equal(state.connected, true);
    const opened = plugin.output().match(/flux ouvert/g) || [];
    const asked = streamRequests();
    assert.equal(opened.length, asked, `only the OBS page's streams: ${JSON.stringify(outcomes)}\n${plugin.output()}`);
  } finally {
    await context.close();
    await close();
    other.close();
    await plugin.stop();
  }
});

const takenText = { 'en-US': 'another page is playing this mix; waiting…', 'fr-FR': 'une autre page joue déjà ce mix\u00a0; en attente…' };

for (const [transport, query] of transports) {
  test(`${transport}: two pages on one address: the one that plays keeps at least 95 % of its audio, the other says another page plays it and waits, its request held, until the first closes; then it plays at once`, async () => {
    const plugin = await startPlugin(40);
    const url = withQuery(plugin.url, query);
    const first = await openPage(url, 'en-US');
    let second = null;
    let firstClosed = false;
    try {
      await waitFor(first.tab, (s) => s.connected && s.frames > 0);
      second = await openPage(withQuery(plugin.url, 'vu=1', query), 'fr-FR');
      const from = { frames: (await obs(first.tab)).frames, at: Date.now() };
      await sleep(10000);
      const to = { frames: (await obs(first.tab)).frames, at: Date.now() };
      const due = 48 * (to.at - from.at);
      assert.ok(to.frames - from.frames >= 0.95 * due, `${to.frames - from.frames} frames of ${due}`);
      const playing = await obs(first.tab);
      assert.equal(playing.connected, true);
      assert.equal(playing.state, 'receiving, 48 kHz stereo');
      assert.deepEqual(first.answers().map((answer) => answer.status), [200], 'one stream, never taken from it');

      const waiting = await obs(second.tab);
      assert.equal(waiting.transport, transport);
      assert.equal(waiting.claim, 'tab');
      assert.deepEqual([waiting.connected, waiting.frames, waiting.contexts], [false, 0, 0]);
      assert.equal(waiting.state, takenText['fr-FR']);
      // Held, it asks once every ten seconds, not every three.
      const answers = second.answers();
      assert.ok(second.streamRequests() <= 2 && answers.every((answer) => answer.status === 409), JSON.stringify(answers));
      await second.tab.screenshot({ path: `${shots}/obs-waiting-fr.png` });

      await first.close();
      firstClosed = true;
      const closedAt = Date.now();
      await waitFor(second.tab, (s) => s.connected && s.frames > 0, 5000);
      const stream = second.answers().find((answer) => answer.status === 200);
      assert.ok(stream && stream.at - closedAt < 1000, `playing ${stream ? stream.at - closedAt : 'never'} ms after the first page closed`);
    } finally {
      await second?.close();
      if (!firstClosed) await first.close();
      await plugin.stop();
    }
  });

  test(`${transport}: a reloaded page gets the stream back at once, not after a pause`, async () => {
    const plugin = await startPlugin();
    const { tab, answers, close } = await openPage(withQuery(plugin.url, query), 'en-US');
    try {
      await waitFor(tab, (s) => s.connected && s.frames > 0);
      const before = answers().length;
      const reloadedAt = Date.now();
      await tab.reload();
      const state = await waitFor(tab, (s) => s.connected && s.frames > 0, 5000);
      const took = Date.now() - reloadedAt;
      assert.equal(state.connected, true);
      assert.equal(state.transport, transport);
      // The old page's connection is gone by the time the new one asks: never refused, so never
      // the pause a refusal costs.
      assert.deepEqual(answers().slice(before).map((answer) => answer.status), [200]);
      assert.ok(took < 2000, `playing again ${took} ms after the reload`);
    } finally {
      await close();
      await plugin.stop();
    }
  });

  test(`${transport}, in OBS: a source takes the stream from a browser tab, a source going on air from one that is not, at once; off air it keeps playing`, async () => {
    const plugin = await startPlugin(60);
    const url = withQuery(plugin.url, query);
    const pages = [];
    const open = async (options) => {
      const opened = await openPage(url, 'en-US', options);
      pages.push(opened);
      return opened.tab;
    };
    try {
      const browserTab = await open({});
      assert.equal((await waitFor(browserTab, (s) => s.connected && s.frames > 0)).claim, 'tab');

      const source = await open({ inObs: true });
      const sourcePlays = await waitFor(source, (s) => s.connected && s.frames > 0);
      assert.deepEqual([sourcePlays.connected, sourcePlays.claim], [true, 'obs']);
      const refusedTab = await waitFor(browserTab, (s) => s.state === takenText['en-US']);
      assert.deepEqual([refusedTab.connected, refusedTab.state], [false, takenText['en-US']]);

      // A second source, off air like the first: it waits.
      const other = await open({ inObs: true });
      const otherWaits = await waitFor(other, (s) => s.state === takenText['en-US']);
      assert.deepEqual([otherWaits.claim, otherWaits.state], ['obs', takenText['en-US']]);
      assert.equal((await obs(source)).connected, true);

      // On air, it asks at once rather than at the end of its pause.
      const answered = pages[2].answers().length;
      const onAirAt = Date.now();
      await setOnAir(other, true);
      const otherPlays = await waitFor(other, (s) => s.connected && s.frames > 0);
      assert.deepEqual([otherPlays.connected, otherPlays.claim], [true, 'onair']);
      const answer = pages[2].answers()[answered];
      assert.equal(answer?.status, 200);
      assert.ok(answer.at - onAirAt < 1000, `asked ${answer.at - onAirAt} ms after going on air`);
      const sourceWaits = await waitFor(source, (s) => s.state === takenText['en-US']);
      assert.equal(sourceWaits.state, takenText['en-US']);

      // Off air it keeps the stream: the other source, off air too, asks again in vain.
      await setOnAir(other, false);
      const framesOffAir = (await obs(other)).frames;
      await sleep(4000);
      const still = await obs(other);
      assert.deepEqual([still.connected, still.claim], [true, 'obs']);
      assert.ok(still.frames > framesOffAir + 48000 * 3, `${still.frames - framesOffAir} frames in 4 s off air`);
      assert.equal((await obs(source)).state, takenText['en-US']);
      assert.equal((await obs(browserTab)).state, takenText['en-US']);
    } finally {
      for (const opened of pages) await opened.close();
      await plugin.stop();
    }
  });
}

// ---- OBS's scenes, as a Browser source's page hears of them: OBS sends obsSourceActiveChanged
// only when a source goes on air or leaves it. A transition puts the incoming source on air as it
// starts and takes the outgoing one off at its end; studio mode's preview shows a scene without
// putting it on air; a dock never hears of the air; a copy shut down when hidden is a page made
// when its scene is shown and closed at the transition's end. Each step says which copy holds the
// stream after it (the one whose frames rise), and a copy that comes on air plays soon after the
// transition's end, never after a refused page's full pause.

/** A set of OBS scenes with copies of LUMO's source in them. */
class ObsScenes {
  constructor(url) {
    this.url = url;
    this.copies = new Map();
    this.onAir = null;
  }

  // `shutdown`: "Shutdown source when not visible"; `dock`: a dock's page (OBS's object, no event).
  add(name, scene, { shutdown = false, dock = false } = {}) {
    this.copies.set(name, { name, scene, shutdown, dock, page: null });
  }

  // `activeFirst`: OBS's on-air event reaches the page before its first request for the stream.
  async open(name, { activeFirst = false } = {}) {
    const copy = this.copies.get(name);
    const initScripts = activeFirst ? [() => document.addEventListener('DOMContentLoaded', () => {
      window.dispatchEvent(new CustomEvent('obsSourceActiveChanged', { detail: { active: true } }));
    })] : [];
    copy.page = await openPage(this.url, 'en-US', { inObs: true, initScripts });
    return copy.page;
  }

  async close(name) {
    const copy = this.copies.get(name);
    await copy.page?.close();
    copy.page = null;
  }

  inScene(scene) {
    return [...this.copies.values()].filter((copy) => copy.scene === scene && !copy.dock);
  }

  async tell(copy, event, value) {
    await copy.page?.tab.evaluate(([type, key, on]) => {
      window.dispatchEvent(new CustomEvent(type, { detail: { [key]: on } }));
    }, event === 'active' ? ['obsSourceActiveChanged', 'active', value] : ['obsSourceVisibleChanged', 'visible', value]);
  }

  // OBS starts on `scene`: every page but those shut down out of it loads, then the scene's copies
  // hear that they are on air (after their first request, unless `activeFirst`).
  async start(scene, { activeFirst = false } = {}) {
    for (const copy of this.copies.values()) {
      if (!copy.shutdown || copy.scene === scene) await this.open(copy.name, { activeFirst: activeFirst && copy.scene === scene });
    }
    if (!activeFirst) for (const copy of this.inScene(scene)) await this.tell(copy, 'active', true);
    this.onAir = scene;
  }

  // A copy's scene goes on air at OBS's start: its page already open, or opened now with the
  // event before its first request.
  async goOnAir(name, { activeFirst = false } = {}) {
    const copy = this.copies.get(name);
    if (activeFirst) await this.open(name, { activeFirst });
    else await this.tell(copy, 'active', true);
    this.onAir = copy.scene;
  }

  async preview(scene) {
    for (const copy of this.inScene(scene)) await this.tell(copy, 'visible', true);
  }

  // A fade: resolves to the time it ended.
  async transition(scene, fadeMs = 300) {
    const incoming = this.inScene(scene);
    const outgoing = this.inScene(this.onAir);
    for (const copy of incoming) {
      if (copy.shutdown && !copy.page) await this.open(copy.name);
      await this.tell(copy, 'visible', true);
      await this.tell(copy, 'active', true);
    }
    await sleep(fadeMs);
    const endedAt = Date.now();
    for (const copy of outgoing) {
      await this.tell(copy, 'active', false);
      await this.tell(copy, 'visible', false);
      if (copy.shutdown) await this.close(copy.name);
    }
    this.onAir = scene;
    return endedAt;
  }

  // The copy whose frames rise, '-' for none.
  async holder() {
    const open = [...this.copies.values()].filter((copy) => copy.page);
    const before = await Promise.all(open.map((copy) => obs(copy.page.tab)));
    await sleep(300);
    const after = await Promise.all(open.map((copy) => obs(copy.page.tab)));
    const playing = open.filter((copy, i) => after[i].connected && after[i].frames > before[i].frames + 4800);
    return playing.map((copy) => copy.name).join('') || '-';
  }

  async closeAll() {
    for (const copy of this.copies.values()) await this.close(copy.name);
  }
}

/** Each row: the copies (name, scene, options) and the steps, each with the holder after it. A
    switch's incoming copy must play within `playsWithinMs` of the fade's end. */
const playsWithinMs = 1500;
const sceneSequences = [
  ['copies in two scenes, switched 1, 2, 1, 2 with a fade', [['A', 1], ['B', 2]],
    [['start', 1, 'A'], ['switch', 2, 'B'], ['switch', 1, 'A'], ['switch', 2, 'B']]],
  ['studio mode: the scene in preview is not on air, the transition puts it there', [['A', 1], ['B', 2]],
    [['start', 1, 'A'], ['preview', 2, 'A'], ['switch', 2, 'B'], ['preview', 1, 'B'], ['switch', 1, 'A']]],
  ['copies shut down when not visible: each switch makes the incoming page and closes the outgoing one', [['A', 1, { shutdown: true }], ['B', 2, { shutdown: true }]],
    [['start', 1, 'A'], ['switch', 2, 'B'], ['switch', 1, 'A'], ['switch', 2, 'B']]],
  ['a dock that never hears of the air plays until a source on air asks', [['D', 0, { dock: true }], ['A', 1]],
    [['open', 'D', 'D'], ['open', 'A', 'D'], ['active', 'A', 'A']]],
  ['OBS starting: the on-air event before the first request takes the stream from a copy off air at once', [['A', 1], ['B', 2]],
    [['open', 'B', 'B'], ['openActiveFirst', 'A', 'A']]],
  ['OBS starting: the on-air event after the first request, the same', [['A', 1], ['B', 2]],
    [['open', 'B', 'B'], ['open', 'A', 'B'], ['active', 'A', 'A'], ['switch', 2, 'B']]],
  ['a transition taken back: the incoming copy leaves the air before its end, and waits off air, no warning', [['A', 1], ['B', 2]],
    [['start', 1, 'A'], ['flash', 'B', 'A'], ['wait', 6000, 'A']]],
  ['the stream address typed in a browser takes nothing from the source on air', [['A', 1]],
    [['start', 1, 'A'], ['typed', 'A', 'A']]],
];

for (const [name, copies, steps] of sceneSequences) {
  for (const [transport, query] of name.startsWith('copies in two scenes') ? transports : [transports[0]]) {
    test(`${transport}, scenes in OBS: ${name}`, async () => {
      const plugin = await startPlugin(90, ['--commands']);
      const scenes = new ObsScenes(withQuery(plugin.url, query));
      for (const [copy, scene, options] of copies) scenes.add(copy, scene, options);
      const done = [];
      const browserTab = await browser.newContext();
      try {
        for (const [action, what, holder] of steps) {
          done.push(`${action} ${what}`);
          let endedAt = null;
          if (action === 'start') await scenes.start(what);
          else if (action === 'switch') endedAt = await scenes.transition(what);
          else if (action === 'preview') await scenes.preview(what);
          else if (action === 'open') await scenes.open(what);
          else if (action === 'openActiveFirst') await scenes.goOnAir(what, { activeFirst: true });
          else if (action === 'active') await scenes.goOnAir(what);
          else if (action === 'flash') {
            const copy = scenes.copies.get(what);
            await scenes.tell(copy, 'active', true);
            await sleep(300);
            await scenes.tell(copy, 'active', false);
          } else if (action === 'wait') await sleep(what);
          else if (action === 'typed') {
            // Typed, or a link opened from a chat program: a navigation, which gets a page that
            // says where the address belongs.
            const typed = await browserTab.newPage();
            const response = await typed.goto(plugin.url.replace(/\/obs$/, '/obs-stream?page=onair'));
            assert.equal(response.status(), 403);
            assert.match(await typed.textContent('body'), /\/obs\b/);
          }
          if (endedAt !== null) {
            const incoming = scenes.copies.get(holder).page.tab;
            const start = (await obs(incoming)).frames;
            const plays = await waitFor(incoming, (s) => s.connected && s.frames > start + 2400, 5000);
            const after = Date.now() - endedAt;
            const copy = scenes.copies.get(holder).page;
            assert.ok(plays.connected && after < playsWithinMs, `${done.join(', ')}: ${holder} played ${after} ms after the fade: `
              + JSON.stringify({ page: plays, asked: copy.streamRequests(), answers: copy.answers().map((answer) => [answer.status, answer.at - endedAt]) }));
          }
          let shown = await scenes.holder();
          for (let waited = 0; shown !== holder && waited < 3000; waited += 300) shown = await scenes.holder();
          assert.equal(shown, holder, done.join(', '));
        }
        // However the copies came and went, only a stream the pages asked for was opened.
        const status = await waitForServer(plugin, (page) => page.state === 'plays', 3000);
        assert.equal(status.page.state, 'plays', JSON.stringify(status));
        assert.equal(status.page.anotherPageAsks, false, JSON.stringify(status));
      } finally {
        await browserTab.close();
        await scenes.closeAll();
        await plugin.stop();
      }
    });
  }
}

// ---- What the page tells its server about its playing, and what the server makes of it: the
// test host's "status" says what the plug-in's window shows.

/** Keeps a thread busy for `ms`: evaluated in the page or its worker, a reader that stalls. */
const busyFor = (ms) => {
  const until = performance.now() + ms;
  while (performance.now() < until);
};

/** One GET from outside the browser; resolves to its status. */
const statusOf = (url) => new Promise((resolve, reject) => {
  http.get(url, (response) => { response.resume(); resolve(response.statusCode); }).on('error', reject);
});

/** Waits until the page has its first stream; that stream's answer. */
async function firstStream(answers, timeoutMs = 10000) {
  for (let waited = 0; waited < timeoutMs && answers().length === 0; waited += 20) await sleep(20);
  assert.ok(answers().length > 0, 'no stream');
  return answers()[0];
}

const pagePaths = [['shared ring', '', 'ring'], ['messages', 'ring=0', 'messages']];

for (const [transport, query, path] of pagePaths) {
  test(`${transport}: the server hears within 2 s that the page plays, with the delay the page shows; once it is closed, no page and no stream`, async () => {
    const plugin = await startPlugin(30, ['--commands']);
    const idle = await plugin.status();
    assert.deepEqual([idle.page.state, idle.streaming], ['none', false]);
    const opened = await openPage(withQuery(plugin.url, query), 'en-US');
    let closed = false;
    try {
      const stream = await firstStream(opened.answers);
      const plays = await waitForServer(plugin, (page) => page.state === 'playsInBrowser', 2000 - (Date.now() - stream.at));
      assert.equal(plays.page.state, 'playsInBrowser', JSON.stringify(plays));
      assert.deepEqual([plays.streaming, plays.page.anotherPageAsks], [true, false]);

      // The figure the server shows is the page's, to within what the reserve moves between two
      // reports; the page's own is the browser's output on top of its reserve and the server's wait.
      await sleep(2000);
      for (let i = 0; i < 5; i++) {
        const server = await plugin.status();
        const shown = (await obs(opened.tab)).delay;
        assert.ok(Math.abs(server.page.delayMs - shown) <= 5, `server ${server.page.delayMs} ms, page ${shown} ms`);
        await sleep(400);
      }
      const last = readReport(opened.reports().at(-1).query);
      const browserMs = await opened.tab.evaluate(() => {
        const context = window.__audioContexts.at(-1);
        return (context.outputLatency + context.baseLatency / 2) * 1000;
      });
      assert.ok(Math.abs(last.delay - last.reserve - 8 - browserMs) <= 1.5, `${JSON.stringify(last)}, browser ${browserMs} ms`);
      assert.deepEqual([last.path, last.onair], [path, 'unknown']);

      await opened.close();
      closed = true;
      const gone = await waitForServer(plugin, (page, server) => page.state === 'none' && !server.streaming, 3000);
      assert.deepEqual([gone.page.state, gone.streaming, gone.page.delayMs], ['none', false, 0], JSON.stringify(gone));
    } finally {
      if (!closed) await opened.close();
      await plugin.stop();
    }
  });

  test(`${transport}, in OBS: reports go at once and about every second while the page holds a stream, each with its token; the delay is the reserve, the server's wait and a capture packet; on air as OBS says; a new stream, a new token`, async () => {
    const plugin = await startPlugin(60, ['--commands']);
    const { tab, answers, reports, streamRequests, close } = await openPage(withQuery(plugin.url, query), 'en-US', { inObs: true });
    try {
      const stream = await firstStream(answers);
      await waitFor(tab, (s) => s.connected && s.frames > 0);
      await sleep(3300);
      assert.equal(stream.status, 200);
      assert.match(stream.token ?? '', /^[0-9a-f]{16}$/);
      const sent = reports();
      const read = sent.map((report) => readReport(report.query));
      assert.ok(read.every((report) => report !== null), sent.map((report) => report.query).join('\n'));
      assert.ok(sent.length >= 4, `${sent.length} reports`);
      assert.ok(sent[0].at - stream.at < 700, `the first report ${sent[0].at - stream.at} ms after the stream's answer`);
      // About once a second: on a busy machine a late report is followed by an early one (the
      // page keeps its beat), so the pace is read over the whole run and no gap may reach 2 s.
      const gaps = sent.slice(1).map((report, i) => report.at - sent[i].at);
      const meanGap = (sent.at(-1).at - sent[0].at) / gaps.length;
      assert.ok(meanGap > 850 && meanGap < 1150 && gaps.every((gap) => gap < 2000), `reports ${gaps.join(', ')} ms apart`);
      assert.deepEqual([...new Set(sent.map((report) => report.status))], [204]);
      for (const report of read) {
        assert.deepEqual([report.stream, report.context, report.rate, report.path, report.onair],
          [stream.token, 'running', 48000, path, 'unknown']);
      }
      // Frames played, at the wall clock's pace (the worklet publishes its counts every half second).
      const [from, to] = [1, read.length - 1];
      const pace = (read[to].played - read[from].played) / (48 * (sent[to].at - sent[from].at));
      assert.ok(Math.abs(pace - 1) < 0.25, `played ${read[to].played - read[from].played} frames in ${sent[to].at - sent[from].at} ms`);
      // What OBS hears comes from the browser's capture, never the device: a packet of 1024 frames
      // at 48 kHz, whatever the device's latency.
      for (const report of read.filter((r) => r.delay > 0)) {
        assert.ok(Math.abs(report.delay - report.reserve - (8 + 1024 / 48)) <= 1, JSON.stringify(report));
      }

      for (const [active, word] of [[true, '1'], [false, '0']]) {
        await setOnAir(tab, active);
        await sleep(1200);
        assert.equal(readReport(reports().at(-1).query).onair, word, `on air: ${active}`);
      }

      // The DAW reloads the project: the stream ends, and the reports with it; the next stream's
      // token is another, and only it is reported.
      plugin.command('reload');
      const ended = await waitFor(tab, (s) => !s.connected, 5000);
      assert.equal(ended.connected, false);
      const endedAt = Date.now();
      // A new instance, its server and the page's next try: seconds on a busy machine.
      for (let waited = 0; waited < 20000 && answers().length < 2; waited += 20) await sleep(20);
      const next = answers()[1];
      assert.equal(next?.status, 200, JSON.stringify({ requests: streamRequests(), answers: answers(), page: await obs(tab), plugin: plugin.output().slice(-1200) }));
      assert.notEqual(next.token, stream.token);
      await waitFor(tab, (s) => s.connected && s.frames > 0);
      await sleep(1500);
      // The page and its worker are told apart by the browser: a report may be seen a few
      // milliseconds before the answer of the stream it belongs to.
      const around = reports();
      const tokens = around.map((report) => readReport(report.query).stream);
      const firstNew = tokens.indexOf(next.token);
      assert.ok(firstNew > 0, tokens.join(', '));
      assert.deepEqual(tokens, [...Array(firstNew).fill(stream.token), ...Array(tokens.length - firstNew).fill(next.token)]);
      assert.ok(around[firstNew - 1].at <= endedAt, `a report ${around[firstNew - 1].at - endedAt} ms after its stream ended`);
      assert.ok(around.length - firstNew >= 2, `${around.length - firstNew} reports of the new stream`);
      assert.ok(Math.abs(around[firstNew].at - next.at) < 700, `the first report ${around[firstNew].at - next.at} ms after the new stream's answer`);
      const again = await waitForServer(plugin, (page) => page.state === 'playsOffAir', 2000);
      assert.equal(again.page.state, 'playsOffAir', JSON.stringify(again));
    } finally {
      await close();
      await plugin.stop();
    }
  });

  // What the server makes of a page in trouble, from a page that plays; the times count from the
  // moment the trouble is in place.
  for (const [trouble, inflictAndCheck] of [
    ['its reader stalls for 300 ms: one cut, counted within 2 s, and still that one later', async (plugin, tab) => {
      const reader = transport === 'messages' ? tab : tab.workers().at(-1);
      const cutsOnPage = async () => {
        const state = await obs(tab);
        return state.underruns + state.skips;
      };
      // The server counts the cuts the page makes, no more, no fewer. A loaded machine makes
      // some of its own: a stall that was not the page's only cut is tried again.
      const settled = async () => (await plugin.status()).page.cuts === await cutsOnPage();
      for (let attempt = 1; ; attempt++) {
        for (let waited = 0; waited < 3000 && !(await settled()); waited += 100) await sleep(100);
        const before = await plugin.status();
        const onPageBefore = await cutsOnPage();
        assert.equal(before.page.cuts, onPageBefore, JSON.stringify(before));
        await reader.evaluate(busyFor, 300);
        const counted = await waitForServer(plugin, (page) => page.cuts > before.page.cuts, 2000);
        const onPage = (await cutsOnPage()) - onPageBefore;
        if (onPage !== 1 && attempt < 3) continue;
        assert.equal(onPage, 1, `the stall made ${onPage} cuts on the page`);
        assert.equal(counted.page.cuts - before.page.cuts, 1, JSON.stringify(counted));
        assert.ok(Math.abs(counted.page.lastCutUnixMs - Date.now()) < 3000, JSON.stringify(counted));
        await sleep(3000);
        const later = await plugin.status();
        assert.equal(later.page.state, 'playsInBrowser', JSON.stringify(later));
        if ((await cutsOnPage()) - onPageBefore === 1) {
          assert.deepEqual([later.page.cuts, later.page.lastCutUnixMs], [counted.page.cuts, counted.page.lastCutUnixMs], JSON.stringify(later));
        } else {
          assert.ok(later.page.cuts > counted.page.cuts, JSON.stringify(later));
        }
        return;
      }
    }],
    ['its audio context is suspended and stays so (a browser that will not start it): "blocked" within 3 s', async (plugin, tab) => {
      await tab.evaluate(() => {
        const context = window.__audioContexts.at(-1);
        context.resume = () => Promise.resolve(); // the page asks again every second
        return context.suspend();
      });
      const blocked = await waitForServer(plugin, (page) => page.state === 'blocked', 3000);
      assert.deepEqual([blocked.page.state, blocked.page.delayMs, blocked.streaming], ['blocked', 0, true], JSON.stringify(blocked));
    }],
    ['the thread that reads the stream hangs (its reports stop, its stream stays open): "frozen" within 4 s', async (plugin, tab) => {
      // It stays busy beyond the check: the evaluation ends with the page.
      const reader = transport === 'messages' ? tab : tab.workers().at(-1);
      reader.evaluate(busyFor, 8000).catch(() => {});
      const frozen = await waitForServer(plugin, (page) => page.state === 'frozen', 4000);
      assert.deepEqual([frozen.page.state, frozen.streaming], ['frozen', true], JSON.stringify(frozen));
    }],
  ]) {
    test(`${transport}: ${trouble}`, async () => {
      const plugin = await startPlugin(40, ['--commands']);
      const { tab, close } = await openPage(withQuery(plugin.url, query), 'en-US');
      try {
        await waitFor(tab, (s) => s.connected && s.frames > 0);
        const plays = await waitForServer(plugin, (page) => page.state === 'playsInBrowser', 5000);
        assert.equal(plays.page.state, 'playsInBrowser', JSON.stringify(plays));
        await sleep(1000);
        await inflictAndCheck(plugin, tab);
      } finally {
        await close();
        await plugin.stop();
      }
    });
  }
}

// ---- The page's own renderer stopped, as a busy or minimised OBS stops its renderers for hundreds
// of milliseconds: its worklet and the thread that reads the stream stop together, then the audio
// held back meanwhile arrives at once.

/** The renderer processes of this browser that run an audio worklet (the pages that play). */
async function playingRenderers() {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  const threadNames = (pid) => {
    try {
      return readdirSync(`/proc/${pid}/task`).map((tid) => {
        try { return readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8'); } catch { return ''; }
      });
    } catch { return []; }
  };
  return processInfo.filter((info) => info.type === 'renderer' && threadNames(info.id).some((name) => /AudioW/.test(name)))
    .map((info) => info.id);
}

async function stopRenderer(pid, ms) {
  process.kill(pid, 'SIGSTOP');
  try {
    await sleep(ms);
  } finally {
    process.kill(pid, 'SIGCONT');
  }
}

const cutsOf = (state) => state.underruns + state.skips;

for (const [transport, query] of transports) {
  for (const stallMs of [300, 800]) {
    test(`${transport}: its renderer stopped for ${stallMs} ms: one cut, and the delay back within 10 ms of what it was 5 s later`, async () => {
      const plugin = await startPlugin(60);
      const { tab, close } = await openPage(withQuery(plugin.url, query), 'en-US', { inObs: true });
      try {
        await waitFor(tab, (s) => s.connected && s.frames > 0);
        const [renderer] = await playingRenderers();
        assert.ok(renderer, 'no renderer plays');
        // A loaded machine makes cuts of its own: a stall that was not the page's only cut is
        // tried again.
        for (let attempt = 1; ; attempt++) {
          const before = await cleanDelay(tab);
          const cutsBefore = cutsOf(await obs(tab));
          await stopRenderer(renderer, stallMs);
          await sleep(5000);
          const after = await obs(tab);
          const cuts = cutsOf(after) - cutsBefore;
          if ((cuts !== 1 || before === null) && attempt < 3) continue;
          assert.equal(cuts, 1, `the stall made ${cuts} cuts`);
          // In OBS the delay's target is the 60 ms reserve, a capture packet and the server's wait.
          const target = 60 + 1024 / 48 + 8;
          if (before !== null) assert.ok(Math.abs(after.delay - target) <= 10, `delay ${before} ms before, ${after.delay} ms 5 s after, its target ${target.toFixed(1)} ms`);
          return;
        }
      } finally {
        await close();
        await plugin.stop();
      }
    });
  }
}

test('shared ring: its main thread busy for 6 s while its worker and worklet go on: the server hears it still plays, and no cut', async () => {
  const plugin = await startPlugin(40, ['--commands']);
  const { tab, close } = await openPage(plugin.url, 'en-US', { inObs: true });
  try {
    await waitFor(tab, (s) => s.connected && s.frames > 0);
    const plays = await waitForServer(plugin, (page) => page.state === 'plays', 5000);
    assert.equal(plays.page.state, 'plays', JSON.stringify(plays));
    const cutsBefore = cutsOf(await obs(tab));
    const busy = tab.evaluate(busyFor, 6000);
    const seen = [];
    for (const start = Date.now(); Date.now() - start < 6000;) {
      seen.push((await plugin.status()).page.state);
      await sleep(250);
    }
    await busy;
    assert.deepEqual([...new Set(seen)], ['plays'], seen.join(', '));
    assert.equal(cutsOf(await obs(tab)) - cutsBefore, 0);
  } finally {
    await close();
    await plugin.stop();
  }
});

test('its renderer stopped for 5 s: the server says it no longer answers, and a waiting page plays within 4 s', async () => {
  const plugin = await startPlugin(40, ['--commands']);
  const stopped = await openPage(plugin.url, 'en-US', { inObs: true });
  let waiting = null;
  let renderer = null;
  let resumed = null;
  try {
    await waitFor(stopped.tab, (s) => s.connected && s.frames > 0);
    [renderer] = await playingRenderers();
    assert.ok(renderer, 'no renderer plays');
    waiting = await openPage(plugin.url, 'en-US', { inObs: true });
    await waitFor(waiting.tab, (s) => s.state === takenText['en-US']);
    const stoppedAt = Date.now();
    resumed = stopRenderer(renderer, 5000);
    // It no longer answers once two reports are missed; a waiting page takes its place a moment
    // later.
    const frozen = await waitForServer(plugin, (page) => page.state === 'frozen', 4800);
    assert.equal(frozen.page.state, 'frozen', JSON.stringify(frozen));
    const plays = await waitFor(waiting.tab, (s) => s.connected && s.frames > 0, 4800 - (Date.now() - stoppedAt));
    const after = Date.now() - stoppedAt;
    assert.ok(plays.connected && after < 4000, `the waiting page played ${after} ms after the stop`);
  } finally {
    await resumed;
    await waiting?.close();
    await stopped.close();
    await plugin.stop();
  }
});

// A tab whose browser wants a gesture before it plays: its context starts suspended and resume()
// stays pending until a click (as Chromium's default autoplay rule does; the test browser's rule
// lets every page play, so the rule is played here).
function autoplayNeedsAClick() {
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      const resume = Original.prototype.resume.bind(this);
      let clicked = false;
      const waiting = [];
      document.addEventListener('click', () => { clicked = true; waiting.splice(0).forEach((go) => go()); }, true);
      this.resume = () => (clicked ? resume() : new Promise((go) => waiting.push(go)).then(resume));
      super.suspend();
    }
  };
}

test('a tab its browser will not let play before a click: the server hears "blocked" (not that it no longer answers), and a click plays it', async () => {
  const plugin = await startPlugin(30, ['--commands']);
  const { tab, close } = await openPage(plugin.url, 'en-US', { initScripts: [autoplayNeedsAClick] });
  try {
    const blocked = await waitForServer(plugin, (page) => page.state === 'blocked', 4000);
    assert.deepEqual([blocked.page.state, blocked.air.state, blocked.air.tone], ['blocked', 'blocked', 'fault'], JSON.stringify(blocked));
    await sleep(2500);
    const still = await plugin.status();
    assert.equal(still.page.state, 'blocked', JSON.stringify(still));
    await tab.mouse.click(10, 10);
    const plays = await waitForServer(plugin, (page) => page.state === 'playsInBrowser', 3000);
    assert.equal(plays.page.state, 'playsInBrowser', JSON.stringify(plays));
  } finally {
    await close();
    await plugin.stop();
  }
});

test('in OBS, on air: the page that played closes mid-show: the alarm says when its audio stopped and stays; a page that plays again says it came back, and since when', async () => {
  const plugin = await startPlugin(40, ['--commands']);
  const onAir = () => window.dispatchEvent(new CustomEvent('obsSourceActiveChanged', { detail: { active: true } }));
  let first = await openPage(plugin.url, 'en-US', { inObs: true });
  let second = null;
  try {
    await first.tab.evaluate(onAir);
    const plays = await waitForServer(plugin, (page, server) => server.air.state === 'plays', 5000);
    assert.deepEqual([plays.air.state, plays.air.tone], ['plays', 'good'], JSON.stringify(plays));
    const closedAt = Date.now();
    await first.close();
    first = null;
    const stopped = await waitForServer(plugin, (page, server) => server.air.state === 'stopped', 3000);
    assert.deepEqual([stopped.air.state, stopped.air.tone], ['stopped', 'fault'], JSON.stringify(stopped));
    assert.ok(Math.abs(stopped.air.stoppedAtUnixMs - closedAt) < 500, `stopped at ${stopped.air.stoppedAtUnixMs - closedAt} ms from the close`);
    await sleep(2000);
    assert.equal((await plugin.status()).air.state, 'stopped', 'the alarm stays');

    second = await openPage(plugin.url, 'en-US', { inObs: true });
    await second.tab.evaluate(onAir);
    const again = await waitForServer(plugin, (page, server) => server.air.state === 'playsAgain', 6000);
    assert.deepEqual([again.air.state, again.air.stoppedAtUnixMs], ['playsAgain', stopped.air.stoppedAtUnixMs], JSON.stringify(again));
    assert.ok(again.air.backSinceUnixMs > closedAt + 2000, JSON.stringify(again));
  } finally {
    await second?.close();
    await first?.close();
    await plugin.stop();
  }
});

test('reports from anywhere but the page change nothing: another token is refused (409), a report that does not read (400), and the page still plays, its cuts and delay untouched', async () => {
  const plugin = await startPlugin(30, ['--commands']);
  const { tab, answers, close } = await openPage(plugin.url, 'en-US');
  try {
    const { token } = await firstStream(answers);
    // The report at the start has no delay yet: the worklet has taken in nothing.
    const plays = await waitForServer(plugin, (page) => page.state === 'playsInBrowser' && page.delayMs > 0, 5000);
    assert.deepEqual([plays.page.state, plays.page.delayMs > 0], ['playsInBrowser', true], JSON.stringify(plays));
    const before = await plugin.status();
    // Were any of these taken, the page would show its cuts and its delay, and play nothing.
    const claims = 'played=0&underruns=99&skips=99&reserve=999&ppm=0&delay=999&context=suspended&rate=48000&path=ring&onair=1';
    const wellFormed = (stream) => `stream=${stream}&${claims}`;
    const other = token === '0123456789abcdef' ? 'fedcba9876543210' : '0123456789abcdef';
    const reportUrl = plugin.url.replace(/\/obs$/, '/obs-report');
    for (const [name, reportQuery, status] of [
      ['another token', wellFormed(other), 409],
      ['the token in capitals', wellFormed(token.toUpperCase()), 400],
      ['a key missing', wellFormed(token).replace('&ppm=0', ''), 400],
      ['a key twice', `${wellFormed(token)}&onair=1`, 400],
      ['keys out of order', `played=0&stream=${token}&${claims.slice('played=0&'.length)}`, 400],
      ['a sign where none may be', wellFormed(token).replace('underruns=99', 'underruns=+99'), 400],
      ['a negative count', wellFormed(token).replace('played=0', 'played=-1'), 400],
      ['a reserve over ten minutes', wellFormed(token).replace('reserve=999', 'reserve=600001'), 400],
      ['a word it does not know', wellFormed(token).replace('context=suspended', 'context=paused'), 400],
      ['nothing', '', 400],
    ]) {
      assert.equal(await statusOf(reportQuery ? `${reportUrl}?${reportQuery}` : reportUrl), status, name);
      await sleep(100);
      const now = await plugin.status();
      assert.deepEqual([now.page.state, now.page.cuts], ['playsInBrowser', before.page.cuts], `${name}: ${JSON.stringify(now)}`);
      assert.ok(now.page.delayMs > 0 && now.page.delayMs < 999, `${name}: ${JSON.stringify(now)}`);
    }
    await sleep(1500);
    const after = await plugin.status();
    assert.deepEqual([after.page.state, after.page.cuts, after.streaming], ['playsInBrowser', before.page.cuts, true], JSON.stringify(after));
    assert.ok(Math.abs(after.page.delayMs - (await obs(tab)).delay) <= 5, JSON.stringify(after));
  } finally {
    await close();
    await plugin.stop();
  }
});

test('shared ring: an audio graph that cannot be built on the ring: after three tries the page plays through messages, and says what failed, never that it waits for the plug-in', async () => {
  const plugin = await startPlugin();
  // The browser takes the worklet but not shared memory in its options.
  const refuseSharedMemory = () => {
    const Original = window.AudioWorkletNode;
    window.AudioWorkletNode = class extends Original {
      constructor(context, name, options) {
        if (options?.processorOptions?.ring) throw new DOMException('shared memory refused', 'DataCloneError');
        super(context, name, options);
      }
    };
  };
  const { tab, streamRequests, close } = await openPage(withQuery(plugin.url, 'vu=1'), 'en-US', { initScripts: [refuseSharedMemory] });
  try {
    const playing = await waitFor(tab, (s) => s.connected && s.received > 24000, 15000);
    assert.equal(playing.transport, 'messages', JSON.stringify(playing));
    assert.equal(playing.state, 'receiving, 48 kHz stereo');
    assert.equal(await tab.textContent('#path'), 'through messages');
    const states = await statesShown(tab);
    assert.deepEqual([...new Set(states.filter((state) => !state.startsWith('receiving')))],
      ['the audio graph could not be built; trying again…', 'the audio graph could not be built; switching to messages…']);

    // Three graphs tried on the ring, one for messages, and a stream for each; no more after.
    await sleep(3000);
    const settled = await obs(tab);
    assert.equal(settled.connected, true);
    assert.equal(settled.contexts, 4);
    assert.ok(streamRequests() <= 5, `${streamRequests()} stream requests`);
  } finally {
    await close();
    await plugin.stop();
  }
});

/** A stand-in for the plug-in's server: each /obs-stream request gets the next of `streams`.
    `isolated` sends the headers that make a page cross-origin isolated, as the plug-in does;
    without them the page falls back to messages. The /feed.js requests are counted by what the
    browser fetches them for (Sec-Fetch-Dest: "script" for the page, "worker", "audioworklet"),
    and those whose numbers (from 1) are in `failed[destination]` get a 503. `workerCode` is
    added to the script the worker gets. */
async function standInServer(streams, { isolated = false, failed = {}, workerCode = '' } = {}) {
  let requests = 0;
  const scriptRequests = {};
  let open = 0;
  const times = [];
  const policies = isolated
    ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }
    : {};
  const server = http.createServer((request, response) => {
    if (request.url.startsWith('/obs-stream')) {
      times.push(Date.now());
      open++;
      request.on('close', () => { open--; });
      const stream = streams[Math.min(requests++, streams.length - 1)];
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      response.write(stream.header);
      const timer = setInterval(() => response.write(Buffer.alloc(8 * 480)), 10);
      const end = setTimeout(() => { clearInterval(timer); response.end(); }, stream.milliseconds);
      request.on('close', () => { clearInterval(timer); clearTimeout(end); });
    } else if (request.url.startsWith('/feed.js')) {
      const destination = request.headers['sec-fetch-dest'];
      scriptRequests[destination] = (scriptRequests[destination] ?? 0) + 1;
      if ((failed[destination] ?? []).includes(scriptRequests[destination])) response.writeHead(503).end();
      else response.writeHead(200, { 'Content-Type': 'application/javascript', ...policies })
        .end(destination === 'worker' ? script + workerCode : script);
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...policies }).end(page);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/obs`,
    requests: () => requests,
    scriptRequests: (destination) => scriptRequests[destination] ?? 0,
    open: () => open,
    times,
    close: () => { server.closeAllConnections(); server.close(); },
  };
}

function header(magic, rate) {
  const bytes = Buffer.alloc(16);
  bytes.write(magic, 0, 'latin1');
  bytes.writeUInt32LE(rate, 4);
  bytes.writeUInt32LE(2, 8);
  return bytes;
}

/** The stand-in cases run on both ways: an isolated page reads through the shared ring; a page
    the browser could not isolate falls back to messages. */
const standInTransports = [['shared ring', true], ['messages', false]];

for (const [transport, isolated] of standInTransports) {
  test(`${transport}: a bad magic: the page retries every second, never plays, says "format inattendu" and lets each connection go`, async () => {
    const server = await standInServer([{ header: header('MXL2', 48000), milliseconds: 60000 }], { isolated });
    const { tab, close } = await openPage(server.url, 'en-US');
    try {
      const t0 = Date.now();
      while (server.requests() < 3 && Date.now() - t0 < 15000) await sleep(100);
      // The stand-in holds every stream open: only the page can end them.
      await sleep(500);
      assert.ok(server.open() <= 1, `${server.open()} stream connections still open after ${server.requests()} attempts`);
      const state = await obs(tab);
      assert.equal(state.transport, transport);
      assert.equal(state.connected, false);
      assert.equal(state.frames, 0);
      assert.equal(state.contexts, 0);
      assert.ok(state.state.includes('format inattendu'), state.state);
      assert.ok(server.requests() >= 3, `${server.requests()} attempts`);
      // Three attempts take at least the two one-second pauses between them.
      const spread = server.times[2] - server.times[0];
      assert.ok(spread >= 1800, `three attempts in ${spread} ms: not once a second`);
    } finally {
      await close();
      server.close();
    }
  });

  test(`${transport}: an ended stream: the page reconnects within about a second, keeps its context at the same rate, builds a new one at another`, async () => {
    const server = await standInServer([
      { header: header('MXL1', 48000), milliseconds: 1000 },
      { header: header('MXL1', 48000), milliseconds: 1000 },
      { header: header('MXL1', 44100), milliseconds: 60000 },
    ], { isolated });
    const { tab, close } = await openPage(server.url, 'fr-FR');
    try {
      const first = await waitFor(tab, (s) => s.connected);
      assert.equal(first.transport, transport);
      const gap = await waitFor(tab, (s) => !s.connected, 6000);
      assert.equal(gap.connected, false, 'not connected in the pause');
      const second = await waitFor(tab, (s) => s.connected, 6000);
      assert.equal(second.contexts, 1, 'same rate, same context');

      const third = await waitFor(tab, (s) => s.connected && s.rate === 44100, 10000);
      assert.equal(third.contexts, 2);
      assert.equal(third.state, 'reçu, 44,1 kHz stéréo');
      const playing = await waitFor(tab, (s) => s.received > 44100, 10000);
      assert.ok(playing.received > 44100, `the new worklet took in ${playing.received} frames`);
    } finally {
      await close();
      server.close();
    }
  });

  test(`${transport}: the worklet fails to load after a rate change: the page builds its graph again at the next stream, at the old rate too, and plays`, async () => {
    const server = await standInServer([
      { header: header('MXL1', 48000), milliseconds: 3000 },
      { header: header('MXL1', 44100), milliseconds: 60000 },
      { header: header('MXL1', 48000), milliseconds: 60000 },
    ], { isolated, failed: { audioworklet: [2] } });
    const { tab, close } = await openPage(server.url, 'en-US');
    try {
      const first = await waitFor(tab, (s) => s.connected && s.received > 0);
      assert.ok(first.received > 0, JSON.stringify(first));
      assert.equal(first.transport, transport);

      // The second stream's graph fails: the page says so, never that it receives, nor that it
      // waits for a plug-in that is there.
      // The first stream's end left the page waiting for the plug-in; the failure is the next
      // thing it says (on a busy machine well after the worklet's script was asked for).
      for (let waited = 0; waited < 10000 && server.scriptRequests('audioworklet') < 2; waited += 100) await sleep(100);
      assert.equal(server.scriptRequests('audioworklet'), 2);
      const afterFirst = 'waiting for the LUMO plug-in (inserted in your DAW)…';
      const failed = await waitFor(tab, (s) => s.connected || s.state !== afterFirst, 5000);
      assert.equal(failed.connected, false);
      assert.equal(failed.state, 'the audio graph could not be built; trying again…');

      // The third stream is back at the first rate: a new graph, and the worklet takes in the frames.
      const third = await waitFor(tab, (s) => s.connected && server.requests() >= 3, 10000);
      assert.equal(third.state, 'receiving, 48 kHz stereo');
      const start = (await waitFor(tab, (s) => s.received > 0, 5000)).received;
      const later = await waitFor(tab, (s) => s.received > start + 24000, 10000);
      assert.ok(later.received > start + 24000, `the worklet took in ${later.received - start} frames: ${JSON.stringify(later)}`);
      assert.equal(later.contexts, 3);
      assert.equal(later.rate, 48000);
      assert.equal(later.connected, true);
    } finally {
      await close();
      server.close();
    }
  });
}

test('the page\'s script and its worker fail to load at first: each is asked for again a second later, and the page plays through the shared ring', async () => {
  const server = await standInServer([{ header: header('MXL1', 48000), milliseconds: 60000 }],
    { isolated: true, failed: { script: [1], worker: [1] } });
  const { tab, close } = await openPage(server.url, 'en-US');
  try {
    const state = await waitFor(tab, (s) => s.connected && s.received > 24000, 15000);
    assert.ok(state.received > 24000, JSON.stringify(state));
    assert.equal(state.transport, 'shared ring');
    assert.deepEqual([server.scriptRequests('script'), server.scriptRequests('worker')], [2, 2]);
  } finally {
    await close();
    server.close();
  }
});

test('a worker the browser will not run (its script fails three times): the page reads the stream itself and plays', async () => {
  const server = await standInServer([{ header: header('MXL1', 48000), milliseconds: 60000 }],
    { isolated: true, failed: { worker: [1, 2, 3] } });
  const { tab, close } = await openPage(server.url, 'en-US');
  try {
    const state = await waitFor(tab, (s) => s.connected && s.received > 24000, 15000);
    assert.ok(state.received > 24000, JSON.stringify(state));
    assert.equal(state.transport, 'messages');
    assert.equal(server.scriptRequests('worker'), 3);
  } finally {
    await close();
    server.close();
  }
});

test('a worker that runs but whose streams never play: after three workers the page reads the stream itself, plays, and says why', async () => {
  const server = await standInServer([{ header: header('MXL1', 48000), milliseconds: 60000 }],
    { isolated: true, workerCode: '\nFrameRing.prototype.write = () => { throw new Error("the ring takes nothing"); };\n' });
  const { tab, close } = await openPage(withQuery(server.url, 'vu=1'), 'fr-FR');
  try {
    const state = await waitFor(tab, (s) => s.connected && s.received > 24000, 15000);
    assert.ok(state.received > 24000, JSON.stringify(state));
    assert.equal(state.transport, 'messages');
    assert.equal(await tab.textContent('#path'), 'par messages');
    assert.equal(server.scriptRequests('worker'), 3);
    // The ring's graph served all three workers; messages need one of their own.
    assert.equal(state.contexts, 2);
    const states = await statesShown(tab);
    assert.deepEqual([...new Set(states.filter((shown) => !shown.startsWith('reçu')))], [
      'la lecture du flux en arrière-plan a échoué\u00a0; nouvel essai…',
      'la lecture du flux en arrière-plan a échoué\u00a0; passage aux messages…',
    ]);
  } finally {
    await close();
    server.close();
  }
});

// ---- Pages already loaded in OBS keep running across an update of the plug-in: the page of the
// release before this one (tests/web/previous-page/) against this server, and this page against a
// server that, like that release's, refuses a waiting page at once and says nothing of when to
// ask again.

/** Serves the previous release's page and script on a port of its own and passes its stream and
    reports to the plug-in, as the plug-in's own server would see them from that page. */
async function previousPageServer(pluginUrl) {
  const previous = (name) => readFileSync(new URL(`previous-page/${name}`, import.meta.url));
  const target = new URL(pluginUrl);
  const policies = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp', 'Cross-Origin-Resource-Policy': 'same-origin' };
  const server = http.createServer((request, response) => {
    if (request.url.startsWith('/feed.js')) {
      response.writeHead(200, { 'Content-Type': 'application/javascript', ...policies }).end(previous('feed.js'));
    } else if (request.url.startsWith('/obs-stream') || request.url.startsWith('/obs-report')) {
      const headers = Object.fromEntries(Object.entries(request.headers)
        .filter(([name]) => !/^(origin|referer|sec-fetch-.*)$/.test(name)));
      const upstream = http.get({ host: target.hostname, port: target.port, path: request.url, headers: { ...headers, host: target.host } }, (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      });
      upstream.on('error', () => response.destroy());
      response.on('close', () => upstream.destroy());
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...policies }).end(previous('obs.html'));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/obs`, close: () => { server.closeAllConnections(); server.close(); } };
}

test('the previous release\'s page against this server: it plays and reports; a new page waiting for it plays when it leaves the air, and it plays again after a new page closes', async () => {
  const plugin = await startPlugin(60, ['--commands']);
  const proxy = await previousPageServer(plugin.url);
  const older = await openPage(proxy.url, 'en-US', { inObs: true });
  let newer = null;
  try {
    await setOnAir(older.tab, true);
    await waitFor(older.tab, (s) => s.connected && s.frames > 0);
    const plays = await waitForServer(plugin, (page) => page.state === 'plays', 3000);
    assert.equal(plays.page.state, 'plays', JSON.stringify(plays));

    // A transition: the new page comes on air, the old one leaves it, which its next report says.
    newer = await openPage(plugin.url, 'en-US', { inObs: true });
    await waitFor(newer.tab, (s) => s.state === takenText['en-US']);
    await setOnAir(newer.tab, true);
    await sleep(300);
    await setOnAir(older.tab, false);
    const taken = await waitFor(newer.tab, (s) => s.connected && s.frames > 0, 3000);
    assert.equal(taken.connected, true, 'the new page on air plays within its old neighbour\'s report beat');

    await newer.close();
    newer = null;
    const again = await waitFor(older.tab, (s) => s.connected && s.frames > 0, 5000);
    assert.equal(again.connected, true, 'the old page asks again every 3 s and plays');
  } finally {
    await newer?.close();
    await older.close();
    proxy.close();
    await plugin.stop();
  }
});

test('this page against a server that refuses a waiting page at once without saying when to ask again: it asks again about every 3 s and plays once the stream is free', async () => {
  const policies = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp', 'Cross-Origin-Resource-Policy': 'same-origin' };
  let holder = null;
  const asked = [];
  const server = http.createServer((request, response) => {
    if (request.url.startsWith('/obs-stream')) {
      asked.push(Date.now());
      if (holder !== null) {
        response.writeHead(409, { 'Content-Type': 'text/plain' }).end('Another page plays this mix');
        return;
      }
      holder = response;
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'X-Lumo-Stream': '0123456789abcdef' });
      response.write(header('MXL1', 48000));
      const timer = setInterval(() => response.write(Buffer.alloc(8 * 720)), 15);
      request.on('close', () => { clearInterval(timer); if (holder === response) holder = null; });
    } else if (request.url.startsWith('/obs-report')) {
      response.writeHead(204).end();
    } else if (request.url.startsWith('/feed.js')) {
      response.writeHead(200, { 'Content-Type': 'application/javascript', ...policies }).end(script);
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...policies }).end(page);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/obs`;
  const first = await openPage(url, 'en-US');
  let second = null;
  try {
    await waitFor(first.tab, (s) => s.connected && s.frames > 0);
    second = await openPage(url, 'en-US');
    await sleep(7000);
    assert.deepEqual(second.answers().map((answer) => answer.status).slice(0, 2), [409, 409]);
    const gaps = second.answers().slice(1).map((answer, i) => answer.at - second.answers()[i].at);
    assert.ok(gaps.length >= 1 && gaps.every((gap) => gap >= 2500 && gap < 4500), `asked again after ${gaps.join(', ')} ms`);
    assert.equal((await obs(second.tab)).state, takenText['en-US']);
    await first.close();
    const plays = await waitFor(second.tab, (s) => s.connected && s.frames > 0, 5000);
    assert.equal(plays.connected, true);
  } finally {
    await second?.close();
    await first.close();
    server.closeAllConnections();
    server.close();
  }
});
