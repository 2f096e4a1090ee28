// CPU of the OBS page in Debian's headless Chromium (every Chromium process: browser, renderer,
// audio, network and GPU helpers), by process and thread, set against an empty page and against
// bare audio output (an oscillator playing into the destination) in the same browser, round
// after round. The page is measured both ways it can bring the stream to its worklet: through
// the shared ring its worker fills (the page is cross-origin isolated) and by a message per chunk
// (?ring=0, what a browser that cannot isolate the page does).
//
// Chromium is driven over its DevTools pipe with nothing but Target commands: no domain of the
// page is enabled while it is measured (a driver that follows the network costs a streaming page
// more than the page itself). Only after each measurement does it attach, to read the page's own
// counters.
// Usage (from the repository, after scripts/build.sh):
//   tests/support/run-isolated.sh node benchmarks/obs-page-cpu.mjs [seconds per case, 20] [rounds, 3]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';

const [seconds = 20, rounds = 3] = process.argv.slice(2).map(Number);
const warmUpSeconds = 5;
const root = new URL('..', import.meta.url).pathname;
const bundle = `${root}build/src/LUMO_artefacts/Release/VST3/LUMO.vst3`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ticksPerSecond = 100;

const oscillatorPage = 'data:text/html,<title>bare audio output</title><script>'
  + "const c = new AudioContext({ latencyHint: 'interactive' });"
  + 'const o = c.createOscillator(); const g = c.createGain(); g.gain.value = 0.1;'
  + 'o.connect(g).connect(c.destination); o.start();</script>';

// ---- /proc: CPU ticks of a process tree, by the kind of Chromium process
function processTable() {
  const table = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      table.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), command });
    } catch { /* gone */ }
  }
  return table;
}

function kindOf(command) {
  const type = command.match(/--type=([a-z-]+)/)?.[1];
  if (!type) return 'browser';
  if (type !== 'utility') return type;
  const service = command.match(/--utility-sub-type=([A-Za-z.]+)/)?.[1] || 'utility';
  return service.replace(/\.mojom\..*$/, '');
}

// Ticks by kind of process and thread name ("renderer/AudioWorklet thread").
function treeTicks(rootPid) {
  const table = processTable();
  const byThread = {};
  const pending = [rootPid];
  const add = (key, ticks) => { byThread[key] = (byThread[key] ?? 0) + ticks; };
  while (pending.length > 0) {
    const pid = pending.pop();
    const entry = table.get(pid);
    if (entry) {
      const kind = kindOf(entry.command);
      for (const [name, ticks] of threadTicks(pid)) add(`${kind}/${name}`, ticks);
    }
    for (const [child, other] of table) if (other.parent === pid) pending.push(child);
  }
  return byThread;
}

function threadTicks(pid) {
  const threads = [];
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[:0-9]+$/, '');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        threads.push([name, Number(fields[11]) + Number(fields[12])]);
      } catch { /* gone */ }
    }
  } catch { /* gone */ }
  return threads;
}

// ---- A DevTools client over --remote-debugging-pipe (fd 3 to Chromium, fd 4 from it)
class DevToolsPipe {
  constructor(child) {
    this.out = child.stdio[3];
    this.nextId = 1;
    this.waiting = new Map();
    let buffered = '';
    child.stdio[4].on('data', (data) => {
      buffered += data.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        const handler = this.waiting.get(message.id);
        if (handler) {
          this.waiting.delete(message.id);
          if (message.error) handler.reject(new Error(JSON.stringify(message.error)));
          else handler.resolve(message.result);
        }
      }
    });
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.out.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }
}

async function readPageCounters(devtools, targetId) {
  const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
  const { result } = await devtools.send('Runtime.evaluate',
    { expression: 'JSON.stringify(window.__lumoObs ?? null)', returnByValue: true }, sessionId);
  await devtools.send('Target.detachFromTarget', { sessionId });
  return JSON.parse(result.value);
}

async function measure(devtools, browserPid, url) {
  const { targetId } = await devtools.send('Target.createTarget', { url });
  await sleep(warmUpSeconds * 1000);
  const before = treeTicks(browserPid);
  await sleep(seconds * 1000);
  const after = treeTicks(browserPid);
  const counters = await readPageCounters(devtools, targetId);
  await devtools.send('Target.closeTarget', { targetId });
  await sleep(1000);

  const share = (ticks) => ticks / ticksPerSecond / seconds * 100;
  const byThread = Object.fromEntries(Object.keys(after).map((key) => [key, share(after[key] - (before[key] ?? 0))]));
  const total = Object.values(byThread).reduce((sum, value) => sum + value, 0);
  return { total, byThread, counters };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const format = (byThread) => Object.entries(byThread).filter(([, value]) => value >= 0.2).sort((a, b) => b[1] - a[1])
  .map(([key, value]) => `${key} ${value.toFixed(1)}`).join(', ');

// ---- The plug-in playing in the test host, and one browser for every case
const cases = [
  ['empty page', 'about:blank'],
  ['bare audio output', oscillatorPage],
  ['OBS page, shared ring', null],
  ['OBS page, messages', 'ring=0'],
];

const host = spawn(`${root}build/tools/host/lumo-host`,
  ['play', bundle, '--seconds', String(rounds * cases.length * (seconds + warmUpSeconds + 2) + 60)],
  { stdio: ['ignore', 'pipe', 'inherit'] });
let printed = '';
host.stdout.on('data', (d) => { printed += d; });
while (!printed.includes('OBS address: ')) await sleep(50);
const obsUrl = printed.match(/OBS address: (\S+)/)[1];
const urlOf = ([name, url]) => (name === 'OBS page, shared ring' ? obsUrl : name === 'OBS page, messages' ? `${obsUrl}?${url}` : url);

const profile = mkdtempSync('/tmp/lumo-page-cpu-');
const browser = spawn('/usr/bin/chromium', ['--headless', '--remote-debugging-pipe',
  '--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`, 'about:blank'],
{ stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
const devtools = new DevToolsPipe(browser);
await devtools.send('Browser.getVersion');

const results = Object.fromEntries(cases.map(([name]) => [name, []]));
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`load average before: ${load()}`);

for (let round = 1; round <= rounds; round++) {
  for (const entry of cases) {
    const [name] = entry;
    const result = await measure(devtools, browser.pid, urlOf(entry));
    results[name].push(result);
    const { counters } = result;
    const extra = counters
      ? ` | ${counters.transport}, ${counters.state}, ${counters.frames} frames, ${counters.underruns} underruns, delay ${counters.delay} ms`
      : '';
    console.log(`round ${round}  ${name.padEnd(22)} ${result.total.toFixed(2).padStart(6)} % of one core  (${format(result.byThread)})${extra}`);
  }
}
console.log(`load average after: ${load()}`);

// Medians of the rounds, by thread: every thread that takes 0.1 % of a core in one case or more.
const medianOf = (name, key) => median(results[name].map((r) => r.byThread[key] ?? 0));
const keys = [...new Set(cases.flatMap(([name]) => results[name].flatMap((r) => Object.keys(r.byThread))))]
  .filter((key) => cases.some(([name]) => medianOf(name, key) >= 0.1))
  .sort((a, b) => medianOf('OBS page, shared ring', b) - medianOf('OBS page, shared ring', a));
const columns = cases.map(([name]) => name);
console.log(`\nmedian of ${rounds} rounds of ${seconds} s, % of one core`);
console.log(`${'thread'.padEnd(40)}${columns.map((c) => c.padStart(24)).join('')}`);
for (const key of keys) console.log(`${key.padEnd(40)}${columns.map((c) => medianOf(c, key).toFixed(2).padStart(24)).join('')}`);
const totals = Object.fromEntries(columns.map((c) => [c, median(results[c].map((r) => r.total))]));
console.log(`${'total'.padEnd(40)}${columns.map((c) => totals[c].toFixed(2).padStart(24)).join('')}`);
const bare = totals['bare audio output'];
for (const name of ['OBS page, shared ring', 'OBS page, messages']) {
  const underruns = results[name].map((r) => r.counters?.underruns ?? '?').join(', ');
  console.log(`${name}: ${(totals[name] / bare).toFixed(2)} times bare audio output (underruns by round: ${underruns})`);
}

await devtools.send('Browser.close').catch(() => {});
browser.kill();
host.kill('SIGINT');
await sleep(500);
rmSync(profile, { recursive: true, force: true });
