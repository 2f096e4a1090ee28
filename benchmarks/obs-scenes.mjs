// How long OBS hears nothing when the scene on air changes: two copies of LUMO's Browser source in
// two scenes, switched back and forth with a fade, the page given OBS's events in OBS's order (the
// incoming source on air as the fade starts, the outgoing one off air at its end), in Debian's
// headless Chromium against the test host. For each switch: from the fade's end to the incoming
// page's stream (the server's answer) and to its first sound (a tap on its worklet's output, read
// every 5 ms; the host plays its ramp, which is never silent); medians and the worst.
// Also: copies shut down when hidden (the incoming page made as the fade starts, the outgoing one
// closed at its end).
// Usage (from the repository, after scripts/build.sh):
//   tests/support/run-isolated.sh node benchmarks/obs-scenes.mjs [switches, 20] [fade ms, 300]
import { spawn } from 'node:child_process';
import { chromium } from '../tests/web/node_modules/playwright-core/index.mjs';

const [switches = 20, fadeMs = 300] = process.argv.slice(2).map(Number);
const root = new URL('..', import.meta.url).pathname;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const host = spawn(`${root}build/tools/host/lumo-host`, ['play', `${root}build/src/LUMO_artefacts/Release/VST3/LUMO.vst3`, '--seconds', '3600', '--test-signal', 'ramp'],
  { stdio: ['ignore', 'pipe', 'inherit'] });
let printed = '';
host.stdout.on('data', (d) => { printed += d; });
while (!/OBS address: (\S+)/.test(printed)) await sleep(50);
const url = printed.match(/OBS address: (\S+)/)[1];

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

async function openCopy() {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.addInitScript(() => {
    window.obsstudio = { pluginVersion: '2.24.0' };
    const Original = window.AudioWorkletNode;
    window.AudioWorkletNode = class extends Original {
      constructor(...args) {
        super(...args);
        window.__tap = args[0].createAnalyser();
        window.__tap.fftSize = 256;
        this.connect(window.__tap);
      }
    };
  });
  const answers = [];
  tab.on('response', (response) => { if (response.url().includes('/obs-stream')) answers.push({ status: response.status(), at: Date.now() }); });
  await tab.goto(url);
  return { context, tab, answers };
}

const setActive = (copy, active) => copy.tab.evaluate((on) => {
  window.dispatchEvent(new CustomEvent('obsSourceActiveChanged', { detail: { active: on } }));
}, active);
const sounds = (copy) => copy.tab.evaluate(() => {
  if (!window.__tap) return false;
  const samples = new Float32Array(window.__tap.fftSize);
  window.__tap.getFloatTimeDomainData(samples);
  return samples.some((value) => value !== 0);
});

// The time, from `since`, at which the copy is first heard; null after 5 s.
async function firstSound(copy, since) {
  while (Date.now() - since < 5000) {
    if (await sounds(copy)) return Date.now() - since;
    await sleep(5);
  }
  return null;
}

async function measure(shutdown) {
  const figures = { stream: [], audio: [] };
  let onAir = await openCopy();
  let offAir = shutdown ? null : await openCopy();
  await setActive(onAir, true);
  for (let waited = 0; waited < 5000 && !(await sounds(onAir)); waited += 50) await sleep(50);
  await sleep(2000);
  for (let i = 0; i < switches; i++) {
    if (shutdown) offAir = await openCopy();
    await setActive(offAir, true);
    await sleep(fadeMs);
    const endedAt = Date.now();
    const asked = offAir.answers.length;
    await setActive(onAir, false);
    if (shutdown) await onAir.context.close();
    const audio = await firstSound(offAir, endedAt);
    const answer = offAir.answers.slice(asked).find((a) => a.status === 200) ?? offAir.answers.find((a) => a.status === 200 && a.at >= endedAt - fadeMs);
    figures.audio.push(audio);
    figures.stream.push(answer ? answer.at - endedAt : null);
    [onAir, offAir] = [offAir, shutdown ? null : onAir];
    await sleep(1500);
  }
  await onAir.context.close();
  await offAir?.context.close();
  return figures;
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : null;
};
const worst = (values) => (values.includes(null) ? 'never' : Math.max(...values));

console.log(`${switches} switches, ${fadeMs} ms fades; ms from the fade's end (median / worst):`);
for (const [name, shutdown] of [['copies in two scenes', false], ['copies shut down when hidden', true]]) {
  const { stream, audio } = await measure(shutdown);
  console.log(`${name}: stream to the incoming page ${median(stream)} / ${worst(stream)}, its first frames played ${median(audio)} / ${worst(audio)}`);
}
await browser.close();
host.kill('SIGINT');
