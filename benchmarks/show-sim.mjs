// A show in fast time: the page's own feed code (src/resources/feed.js, loaded by the Node test
// harness) plays, one render quantum after another, the stream of a sender whose clock runs some
// ppm off the page's, through the shared ring and by messages. The sender forwards 15 ms chunks;
// the network delays each one by an exponential jitter (mean 3 ms, never over 40 ms) and, about
// once a minute, one arrival by 20 to 40 ms; one connection, so a late chunk holds back those
// behind it. Everything is drawn from a seeded generator: the same command gives the same table.
//
// Each frame carries its own index (left: the index modulo 2^22, over 2^23; right: 0.5 less
// that), so the quanta played tell every cut: a silent quantum after playing is an underrun, and
// a quantum that does not go on from the frame after the last one played is a skip. The delay of
// each quantum is the time from the production of its first frame (on the sender's clock) to its
// playing (on the page's); each hour gives its median, minimum and maximum.
//
// Usage: node benchmarks/show-sim.mjs [--hours 1] [--drifts 0,100,-100,300,-300,600,-600,1000,-1000]
//          [--paths ring,messages] [--seed 1] [--jobs <cores>] [--feed <another feed.js>] [--where]
// (--where says when the first cuts of each hour came.)
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { availableParallelism } from 'node:os';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const rate = 48000;
const quantum = 128;
const chunkFrames = 720;
// The browser's audio device asks for 256 frames at a time: two render quanta run back to back,
// and what arrived meanwhile waits for the next call.
const quantaPerCallback = 2;
const jitterMean = 0.003;
const jitterMax = 0.04;
const hiccupEvery = 60;
const hiccupLate = [0.02, 0.04];
const wrap = 2 ** 22;
const scale = 2 ** 23;
const binsPerMs = 20;

/** A small seeded generator (mulberry32): uniform in [0, 1). */
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** When each chunk reaches the page, in page seconds, and which frames it holds. */
function network(ppm, seed) {
  const random = generator(seed * 7919 + ppm + 1000003);
  const exponential = (mean) => -mean * Math.log(1 - random());
  const period = chunkFrames / (rate * (1 + ppm * 1e-6));
  let sent = 0;
  let lastArrival = 0;
  let nextHiccup = exponential(hiccupEvery);
  return {
    period,
    next() {
      sent++;
      const at = sent * period;
      let late = Math.min(jitterMax, exponential(jitterMean));
      if (at >= nextHiccup) {
        late = hiccupLate[0] + (hiccupLate[1] - hiccupLate[0]) * random();
        nextHiccup += exponential(hiccupEvery);
      }
      lastArrival = Math.max(lastArrival, at + late);
      return { arrival: lastArrival, first: (sent - 1) * chunkFrames };
    },
  };
}

/** The mean of min(jitterMax, an exponential of mean jitterMean): the network's usual delay. */
function jitterMeanTruncated() {
  return jitterMean * (1 - Math.exp(-jitterMax / jitterMean));
}

function fillChunk(chunk, first) {
  for (let i = 0; i < chunkFrames; i++) {
    const value = ((first + i) % wrap) / scale;
    chunk[2 * i] = value;
    chunk[2 * i + 1] = 0.5 - value;
  }
}

/** The frame index a played value stands for, taken nearest to `expected`; NaN when that is
    close to the signal's wrap, where the interpolator mixes both ends. */
function decode(value, expected) {
  const near = ((expected % wrap) + wrap) % wrap;
  if (near < 64 || near > wrap - 64) return NaN;
  return nearest(value, expected);
}

function nearest(value, expected) {
  const low = value * scale;
  return low + wrap * Math.round((expected - low) / wrap);
}

/** A quantum that does not go on from the frame after the last one played, at a speed within a
    few thousandths of 1 (unknown indices, NaN, tell nothing). */
function goesElsewhere(previousLast, first, last) {
  return Math.abs(first - previousLast - 1) > 0.5 || Math.abs(last - first - (quantum - 1)) > 0.5;
}

class Hour {
  constructor() {
    this.underruns = 0;
    this.skips = 0;
    this.cutsAt = [];
    this.delay = new Histogram(0, 2000);
    this.reserve = new Histogram(-1000, 1000);
    this.shownOff = new Histogram(-1000, 1000);
  }

  summary() {
    return { underruns: this.underruns, skips: this.skips, delay: this.delay.summary(), reserve: this.reserve.summary(), shownOff: this.shownOff.summary(), cutsAt: this.cutsAt };
  }
}

/** Median, minimum and maximum of values in ms, to a twentieth of a millisecond. */
class Histogram {
  constructor(low, high) {
    this.low = low;
    this.bins = new Uint32Array((high - low) * binsPerMs);
    this.count = 0;
    this.min = Infinity;
    this.max = -Infinity;
  }

  add(ms) {
    const bin = Math.floor((ms - this.low) * binsPerMs);
    this.bins[Math.max(0, Math.min(this.bins.length - 1, bin))]++;
    this.count++;
    if (ms < this.min) this.min = ms;
    if (ms > this.max) this.max = ms;
  }

  summary() {
    let seen = 0;
    let median = NaN;
    for (let i = 0; i < this.bins.length; i++) {
      seen += this.bins[i];
      if (seen * 2 >= this.count) { median = this.low + (i + 0.5) / binsPerMs; break; }
    }
    return { median, min: this.min, max: this.max };
  }
}

async function runShow({ ppm, path, hours, seed, feedFile }) {
  const { makeFeed } = await import('../tests/web/feed-harness.mjs');
  const script = feedFile ? readFileSync(feedFile, 'utf8') : undefined;
  const { feed, deliver, renderInPlace, left, right } = makeFeed(rate, { shared: path === 'ring', ...(script ? { script } : {}) });
  const net = network(ppm, seed);
  const produced = (index) => (index + 1) / (rate * (1 + ppm * 1e-6));
  const chunk = new Float32Array(2 * chunkFrames);
  const quantaPerHour = Math.round(3600 * rate / quantum);
  const results = [];
  let hour = new Hour();
  let pending = net.next();
  let playing = false;
  let expected = 0;
  let previousLast = NaN;
  let q = 0;
  const total = hours * quantaPerHour;
  const settled = 60 * rate / quantum;
  // Beyond the reserve a frame waits on average half a chunk at the sender, the network's mean
  // delay, and half a device call at the page.
  const constantMs = (net.period / 2 + jitterMeanTruncated() + quantaPerCallback * quantum / rate / 2) * 1000;
  let reserveMs = 0;
  while (q < total) {
    const now = q * quantum / rate;
    while (pending.arrival <= now) {
      fillChunk(chunk, pending.first);
      deliver(path === 'ring' ? chunk : chunk.slice());
      pending = net.next();
    }
    for (let k = 0; k < quantaPerCallback && q < total; k++, q++) {
      renderInPlace();
      if (q > 0 && q % quantaPerHour === 0) {
        results.push(hour.summary());
        hour = new Hour();
      }
      if (right[0] === 0 && right[quantum - 1] === 0) {
        if (playing) {
          hour.underruns++;
          if (hour.cutsAt.length < 5) hour.cutsAt.push(`underrun at ${(q * quantum / rate).toFixed(2)} s`);
        }
        playing = false;
        continue;
      }
      // Playing (re)starts wherever the signal says: the quantum after a silence is no new cut.
      const first = playing ? decode(left[0], expected) : nearest(left[0], expected);
      const last = decode(left[quantum - 1], (Number.isNaN(first) ? expected : first) + quantum - 1);
      if (playing && goesElsewhere(previousLast, first, last)) {
        hour.skips++;
        if (hour.cutsAt.length < 5) hour.cutsAt.push(`skip at ${(q * quantum / rate).toFixed(2)} s: ${previousLast} ${first} ${last}`);
      }
      playing = true;
      previousLast = last;
      expected = Number.isNaN(last) ? expected + quantum : last + 1;
      // What the page would show (its reserve, and the model's constant part in place of the
      // server's wait and the browser's latency), and the reserve on a 2.5 s average against
      // its target, once the first minute is over.
      const queuedMs = (feed.avg - quantum / 2) / rate * 1000;
      const delayMs = (q * quantum / rate - produced(first)) * 1000;
      // (Read after the quantum played: as it started, the reserve held that quantum more.)
      reserveMs += ((feed.count + quantum / 2) / rate * 1000 - reserveMs) * quantum / (rate * 2.5);
      if (!Number.isNaN(first)) {
        hour.delay.add(delayMs);
        hour.shownOff.add(queuedMs + constantMs - delayMs);
      }
      if (q >= settled) hour.reserve.add(reserveMs - feed.target / rate * 1000);
    }
  }
  results.push(hour.summary());
  return {
    ppm, path, hours: results,
    constantMs,
    targetMs: feed.baseTarget / rate * 1000,
  };
}

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

const signed = (value) => (value > 0 ? '+' : '') + value.toFixed(1);

function format(result) {
  const first = result.hours[0].delay.median;
  const expected = result.targetMs + result.constantMs;
  return result.hours.map((h, i) => {
    const { delay, reserve } = h;
    return `| ${result.ppm > 0 ? '+' : ''}${result.ppm} | ${result.path} | ${i + 1} | ${h.underruns + h.skips} (${h.underruns} + ${h.skips}) `
      + `| ${delay.median.toFixed(1)} | ${delay.min.toFixed(1)} | ${delay.max.toFixed(1)} `
      + `| ${signed(delay.median - first)} | ${signed(delay.median - expected)} `
      + `| ${signed(reserve.median)} (${signed(reserve.min)} to ${signed(reserve.max)}) | ${signed(h.shownOff.median)} |`;
  });
}

/** One line for each drift: both paths, over every hour. */
function summarize(results, paths) {
  const lines = [
    '| ppm | cuts, all hours | hourly median delays | hours off hour 1, at most | hours off target + constant, at most '
      + '| delay min | delay max | reserve (2.5 s average) − target, after the first minute |',
    '|---|---|---|---|---|---|---|---|',
  ];
  for (let i = 0; i < results.length; i += paths.length) {
    const runs = results.slice(i, i + paths.length);
    const { ppm, hours, targetMs, constantMs } = runs[0];
    const medians = hours.map((h) => h.delay.median);
    const mostOff = (from) => Math.max(...medians.map((m) => Math.abs(m - from)));
    const cuts = runs.map((r) => r.hours.reduce((sum, h) => sum + h.underruns + h.skips, 0));
    const same = runs.every((r) => JSON.stringify(r.hours) === JSON.stringify(hours));
    lines.push(`| ${ppm > 0 ? '+' : ''}${ppm} | ${cuts.join(' / ')}${same ? '' : ' (the paths differ)'} `
      + `| ${Math.min(...medians).toFixed(1)} to ${Math.max(...medians).toFixed(1)} `
      + `| ${mostOff(medians[0]).toFixed(1)} | ${mostOff(targetMs + constantMs).toFixed(1)} `
      + `| ${Math.min(...hours.map((h) => h.delay.min)).toFixed(1)} | ${Math.max(...hours.map((h) => h.delay.max)).toFixed(1)} `
      + `| ${signed(Math.min(...hours.map((h) => h.reserve.min)))} to ${signed(Math.max(...hours.map((h) => h.reserve.max)))} |`);
  }
  return lines;
}

if (isMainThread) {
  const hours = Number(option('hours', 1));
  const drifts = option('drifts', '0,100,-100,300,-300,600,-600,1000,-1000').split(',').map(Number);
  const paths = option('paths', 'ring,messages').split(',');
  const seed = Number(option('seed', 1));
  const feedFile = option('feed', '');
  const jobs = drifts.flatMap((ppm) => paths.map((path) => ({ ppm, path, hours, seed, feedFile })));
  const workers = Math.min(jobs.length, Number(option('jobs', availableParallelism())));
  const started = Date.now();
  const results = new Array(jobs.length);
  // Every drift on the first path first: a long run stopped early has whole tables for it.
  const order = paths.flatMap((_, p) => drifts.map((__, d) => d * paths.length + p));
  let next = 0;
  const runNext = () => {
    if (next >= jobs.length) return Promise.resolve();
    const index = order[next++];
    return new Promise((resolve, reject) => {
      const worker = new Worker(fileURLToPath(import.meta.url), { workerData: jobs[index] });
      worker.once('message', (result) => {
        results[index] = result;
        // As each run ends, on the error stream: a long run that is stopped keeps what it measured.
        console.error(format(result).join('\n'));
        resolve();
      });
      worker.once('error', reject);
    }).then(runNext);
  };
  await Promise.all(Array.from({ length: workers }, runNext));

  console.log(`${hours} h per drift and path, seed ${seed}${feedFile ? `, ${feedFile}` : ''}; `
    + `target ${results[0].targetMs} ms; constant part of the delay ${results[0].constantMs.toFixed(1)} ms `
    + `(half a chunk, the network's usual delay, half a device call); delays in ms`);
  console.log('| ppm | path | hour | cuts (underruns + skips) | delay median | min | max | median − hour 1 | median − (target + constant) '
    + '| reserve (2.5 s average) − target after the first minute: median (min to max) | shown − measured, median |');
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  for (const result of results) for (const line of format(result)) console.log(line);
  if (process.argv.includes('--where')) {
    for (const result of results) {
      result.hours.forEach((h, i) => { if (h.cutsAt.length) console.log(`${result.ppm} ${result.path} hour ${i + 1}: ${h.cutsAt.join('; ')}`); });
    }
  }
  console.log(`\nEach drift over ${hours} h (cuts for each path: ${paths.join(' / ')}):`);
  for (const line of summarize(results, paths)) console.log(line);
  console.log(`${((Date.now() - started) / 1000).toFixed(0)} s on ${workers} threads`);
} else {
  parentPort.postMessage(await runShow(workerData));
}
