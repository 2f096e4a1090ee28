// CPU of the whole OBS page in Debian's headless Chromium (every Chromium process: browser,
// renderer, audio and GPU helpers) while it plays the built VST3's stream.
// Usage (from the repository, after scripts/build.sh):
//   tests/support/run-isolated.sh node benchmarks/obs-page-cpu.mjs [seconds, default 20]
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/web/', import.meta.url));
const { chromium } = require('playwright-core');
const seconds = Number(process.argv[2] || 20);
const blank = process.argv[3] === 'blank'; // the same Chromium on an empty page, for comparison
const root = new URL('..', import.meta.url).pathname;
const bundle = `${root}build/src/LUMO_artefacts/Release/VST3/LUMO.vst3`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ticksPerSecond = 100;

function processTable() {
  const table = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
      table.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone */ }
  }
  return table;
}

function treeTicks(rootPid) {
  const table = processTable();
  let total = 0;
  const pending = [rootPid];
  while (pending.length > 0) {
    const pid = pending.pop();
    total += table.get(pid)?.ticks ?? 0;
    for (const [child, entry] of table) if (entry.parent === pid) pending.push(child);
  }
  return total;
}

const host = spawn(`${root}build/tools/host/lumo-host`, ['play', bundle, '--seconds', String(seconds + 30)], { stdio: ['ignore', 'pipe', 'inherit'] });
let printed = '';
host.stdout.on('data', (d) => { printed += d; });
while (!printed.includes('OBS address: ')) await sleep(50);
const url = printed.match(/OBS address: (\S+)/)[1];

const server = await chromium.launchServer({
  executablePath: '/usr/bin/chromium',
  args: ['--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu', '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const browser = await chromium.connect(server.wsEndpoint());
const page = await browser.newPage();
await page.goto(blank ? 'about:blank' : url);
await sleep(3000);

const before = treeTicks(server.process().pid);
await sleep(seconds * 1000);
const used = (treeTicks(server.process().pid) - before) / ticksPerSecond;
const state = blank ? { state: 'empty page', frames: 0, underruns: 0 } : await page.evaluate(() => window.__lumoObs);

console.log(`OBS page in headless Chromium: ${(used / seconds * 100).toFixed(2)} % of one core over ${seconds} s`
  + ` (${state.state}, ${state.frames} frames, ${state.underruns} underruns)`);
await browser.close();
await server.close();
host.kill('SIGINT');
