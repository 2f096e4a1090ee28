// CPU of the OBS page in Debian's headless Chromium (every Chromium process: browser, renderer,
// audio, network and GPU helpers), set against an empty page and against bare audio output (an
// oscillator playing into the destination) in the same browser, round after round.
//
// Chromium is driven over its DevTools pipe with nothing but Target commands: no domain of the
// page is enabled while it is measured (a driver that follows the network costs a streaming page
// more than the page itself). Only after each measurement does it attach, to read the page's own
// counters.
// Usage (from the repository, after scripts/build.sh):
//   tests/support/run-isolated.sh node benchmarks/obs-page-cpu.mjs [seconds per case, 30] [rounds, 3] [--threads]
// --threads splits each figure by process kind and thread name, to see where the time goes.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';

const byThread = process.argv.includes('--threads');
const [seconds = 30, rounds = 3] = process.argv.slice(2).filter((a) => !a.startsWith('--')).map(Number);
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

// Ticks by kind of process, or with byThread by kind and thread name ("renderer/AudioWorklet").
function treeTicks(rootPid) {
  const table = processTable();
  const byKind = {};
  const pending = [rootPid];
  const add = (key, ticks) => { byKind[key] = (byKind[key] ?? 0) + ticks; };
  while (pending.length > 0) {
    const pid = pending.pop();
    const entry = table.get(pid);
    if (entry) {
      const kind = kindOf(entry.command);
      if (!byThread) add(kind, entry.ticks);
      else for (const [name, ticks] of threadTicks(pid)) add(`${kind}/${name}`, ticks);
    }
    for (const [child, other] of table) if (other.parent === pid) pending.push(child);
  }
  return byKind;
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
  const shares = Object.keys(after).map((kind) => [kind, share(after[kind] - (before[kind] ?? 0))]);
  const total = shares.reduce((sum, [, value]) => sum + value, 0);
  const byKind = Object.fromEntries(shares.filter(([, value]) => value >= (byThread ? 0.2 : 0.05)));
  return { total, byKind, counters };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const format = (byKind) => Object.entries(byKind).sort((a, b) => b[1] - a[1])
  .map(([kind, value]) => `${kind} ${value.toFixed(1)}`).join(', ');

// ---- The plug-in playing in the test host, and one browser for every case
const host = spawn(`${root}build/tools/host/lumo-host`,
  ['play', bundle, '--seconds', String(rounds * 3 * (seconds + warmUpSeconds + 2) + 60)],
  { stdio: ['ignore', 'pipe', 'inherit'] });
let printed = '';
host.stdout.on('data', (d) => { printed += d; });
while (!printed.includes('OBS address: ')) await sleep(50);
const obsUrl = printed.match(/OBS address: (\S+)/)[1];

const profile = mkdtempSync('/tmp/lumo-page-cpu-');
const browser = spawn('/usr/bin/chromium', ['--headless', '--remote-debugging-pipe',
  '--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`, 'about:blank'],
{ stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
const devtools = new DevToolsPipe(browser);
await devtools.send('Browser.getVersion');

const cases = [['empty page', 'about:blank'], ['bare audio output', oscillatorPage], ['OBS page', obsUrl]];
const totals = Object.fromEntries(cases.map(([name]) => [name, []]));

for (let round = 1; round <= rounds; round++) {
  for (const [name, url] of cases) {
    const { total, byKind, counters } = await measure(devtools, browser.pid, url);
    totals[name].push(total);
    const extra = counters ? ` | ${counters.state}, ${counters.frames} frames, ${counters.underruns} underruns` : '';
    console.log(`round ${round}  ${name.padEnd(18)} ${total.toFixed(2).padStart(6)} % of one core  (${format(byKind)})${extra}`);
  }
}

const bare = median(totals['bare audio output']);
const page = median(totals['OBS page']);
console.log(`\nmedian of ${rounds} rounds of ${seconds} s: empty page ${median(totals['empty page']).toFixed(2)} %, `
  + `bare audio output ${bare.toFixed(2)} %, OBS page ${page.toFixed(2)} %: `
  + `the page costs ${(page / bare).toFixed(2)} times bare audio output`);

await devtools.send('Browser.close').catch(() => {});
browser.kill();
host.kill('SIGINT');
await sleep(500);
rmSync(profile, { recursive: true, force: true });
