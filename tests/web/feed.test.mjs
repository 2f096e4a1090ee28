// The feed worklet's logic under Node: feed.js runs in a small stand-in for the AudioWorklet
// scope and process() is driven directly, one 128-frame render quantum at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeFeed, quantum, FrameRing, SharedCounters, StreamReader } from './feed-harness.mjs';

/** Interleaved frames whose values come from their index: every frame is different. */
function frames(first, count) {
  const chunk = new Float32Array(count * 2);
  for (let i = 0; i < count; i++) {
    chunk[2 * i] = Math.sin((first + i) * 0.01) * 0.5;
    chunk[2 * i + 1] = Math.cos((first + i) * 0.013) * 0.5;
  }
  return chunk;
}

const target = Math.round(48000 * 0.06);

test('the filter bank: every phase sums to one; phase 0 peaks at tap H - 1, symmetric; the last phase is the first one tap later', () => {
  const { feed } = makeFeed();
  const taps = 2 * feed.H;
  assert.equal(feed.table.length, (feed.P + 1) * taps);
  for (let p = 0; p <= feed.P; p++) {
    let sum = 0;
    for (let j = 0; j < taps; j++) sum += feed.table[p * taps + j];
    assert.ok(Math.abs(sum - 1) < 1e-5, `phase ${p} sums to ${sum}`);
  }
  const phase0 = Array.from(feed.table.subarray(0, taps));
  const peak = phase0.indexOf(Math.max(...phase0));
  assert.equal(peak, feed.H - 1);
  assert.ok(phase0[peak] > 0.95, 'close to a unit impulse');
  for (let d = 1; d < feed.H; d++) assert.ok(Math.abs(phase0[peak - d] - phase0[peak + d]) < 1e-7);
  for (let j = 0; j + 1 < taps; j++) assert.ok(Math.abs(feed.table[feed.P * taps + j + 1] - phase0[j]) < 1e-6);
});

test('nothing plays until 60 ms plus 24 frames are queued and 10 ms have passed; then, 60 ms plus 24 frames behind the newest, input comes out bit for bit', () => {
  const { feed, render } = makeFeed();
  const input = frames(0, 4000 * quantum);
  let written = 0;
  const push = (n) => { feed.push(input.slice(2 * written, 2 * (written + n))); written += n; };
  push(target + feed.H - 1);
  let [left] = render();
  assert.ok(left.every((v) => v === 0));
  assert.equal(feed.started, false);

  // What arrives while the start settles is left out when it does.
  let silent = 0;
  for (push(1); !feed.started; push(quantum)) {
    [left] = render();
    if (!feed.started) silent++;
  }
  assert.equal(silent, 4, 'about 10 ms of render quanta');
  let played = written - quantum - (target + feed.H);
  assert.equal(left[0], input[2 * played], 'the first frame played');
  for (let q = 0; q < 3000; q++) {
    push(quantum);
    const [l, r] = render();
    played += quantum;
    for (let i = 0; i < quantum; i++) {
      assert.equal(l[i], input[2 * (played + i)], `left frame ${played + i}`);
      assert.equal(r[i], input[2 * (played + i) + 1], `right frame ${played + i}`);
    }
  }
  assert.equal(feed.ratio, 1);
  assert.equal(feed.stats.underruns, 0);
});

/** Runs the feed for `seconds` of render time with audio arriving as `arrivals` says: for each
    render quantum, how many frames reach the worklet just before it (0 for none). A cut is what a
    listener hears as one: playing that falls silent (an underrun), or a quantum that, while
    playing, uses up more input than its speed accounts for (a skip or a drop). Playing that
    resumes after silence is not another cut, whatever it leaves out: the silence already cut.
    `shown` is the smoothed reserve as the page shows it, in ms, quantum after quantum; `signal`
    makes the frames, `listen` hears every quantum played. */
function playArrivals(seconds, arrivals, { signal = frames, listen = () => {} } = {}) {
  const { feed, render } = makeFeed();
  let written = 0;
  let consumed = 0;
  let playing = false;
  const underrunsAt = [];
  const cutsAt = [];
  const reserves = [];
  const shown = [];
  const quanta = Math.round(seconds * 48000 / quantum);
  for (let q = 0; q < quanta; q++) {
    const n = arrivals(q);
    // The server writes at most 4096 frames at a time; a larger block comes as several chunks.
    for (let sent = 0; sent < n; sent += 4096) {
      const size = Math.min(4096, n - sent);
      feed.push(signal(written, size));
      written += size;
    }
    const before = feed.stats.underruns;
    const [left, right] = render();
    const t = q * quantum / 48000;
    if (feed.stats.underruns > before) underrunsAt.push(t);
    const used = written - feed.count - consumed;
    consumed += used;
    const silent = left.every((v) => v === 0) && right.every((v) => v === 0);
    // At most 1000 ppm of correction and 500 ppm of realignment, and a frame of rounding.
    if (playing && (silent || used > quantum * 1.0015 + 1)) cutsAt.push(t);
    playing = !silent;
    reserves.push(feed.count / 48);
    shown.push((feed.avg - quantum / 2) / 48);
    listen(left, right, t);
  }
  return { feed, underrunsAt, cutsAt, reserves, shown };
}

/** Host blocks of `block` frames delivered when complete, with the host's clock `drift` ppm off. */
function hostBlocks(block, drift) {
  const perQuantum = quantum * (1 + drift * 1e-6);
  let due = 0;
  return () => {
    due += perQuantum;
    let n = 0;
    while (due >= block) { n += block; due -= block; }
    return n;
  };
}

/** Bursts of `burstMs` of audio every `burstMs`. */
function bursts(burstMs, drift) {
  return hostBlocks(Math.round(48 * burstMs), drift);
}

/** A seeded generator (mulberry32): uniform in [0, 1). */
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The server's 15 ms chunks from a host `drift` ppm off, each delayed by the network by an
    exponential jitter of mean 3 ms (40 ms at most); one connection, so a late chunk holds back
    those behind it. */
function jitteredChunks(drift, seed = 1) {
  const random = seeded(seed);
  const period = 720 / (48000 * (1 + drift * 1e-6));
  let sent = 0;
  let arrival = 0;
  const next = () => {
    sent++;
    arrival = Math.max(arrival, sent * period + Math.min(0.04, -0.003 * Math.log(1 - random())));
    return arrival;
  };
  let due = next();
  return (q) => {
    let n = 0;
    for (const now = q * quantum / 48000; due <= now; due = next()) n += 720;
    return n;
  };
}

/** The means of each second of a series of one value per render quantum, from `from` to `to` s. */
function secondMeans(series, from, to) {
  const means = [];
  for (let t = from; t < to; t++) {
    const second = series.slice(Math.round(t * 375), Math.round((t + 1) * 375));
    means.push(second.reduce((a, b) => a + b, 0) / second.length);
  }
  return means;
}

// The speed plays at the drift measured, and the reserve's error corrects only what is left: a
// steady drift leaves the reserve at its target, not off it by as much as a proportional law
// needs to answer the drift.
for (const drift of [500, -500]) {
  for (const [name, arrivals] of [
    ['5 ms blocks', hostBlocks(240, drift)],
    ['15 ms chunks with 3 ms of jitter', jitteredChunks(drift)],
  ]) {
    test(`input ${drift} ppm off the playback rate, ${name}, for three minutes: the speed follows, no cut, and from the first minute on the reserve stays within 3 ms of 60 ms, second by second`, () => {
      const { feed, cutsAt, shown } = playArrivals(180, arrivals);
      assert.deepEqual(cutsAt, []);
      assert.equal(feed.stats.underruns, 0);
      assert.equal(feed.stats.drops, 0);
      assert.ok(Math.abs(feed.stats.ppm - drift) <= 25, `ppm ${feed.stats.ppm}`);
      const settled = secondMeans(shown, 60, 180);
      const [low, high] = [Math.min(...settled), Math.max(...settled)];
      assert.ok(low >= 57 && high <= 63, `the reserve from 57 to 63 ms, not ${low.toFixed(1)} to ${high.toFixed(1)}`);
    });
  }
}

test('15 ms chunks with 3 ms of jitter at the playback rate: once the start is corrected, the copy is bit for bit, quantum after quantum', () => {
  const { feed, render } = makeFeed();
  const arrivals = jitteredChunks(0, 7);
  let written = 0;
  const inexact = [];
  for (let q = 0; q < 180 * 375; q++) {
    const n = arrivals(q);
    if (n > 0) feed.push(frames(written, n));
    written += n;
    const [left, right] = render();
    if (q < 60 * 375) continue;
    // The copy plays the last frames it used up, unchanged.
    const expected = frames(written - feed.count - quantum, quantum);
    const exact = left.every((v, i) => v === expected[2 * i]) && right.every((v, i) => v === expected[2 * i + 1]);
    if (!exact && inexact.length < 5) inexact.push(q / 375);
  }
  assert.deepEqual(inexact, [], 'quanta not copied bit for bit, at seconds');
  assert.deepEqual([feed.ratio, feed.frac, feed.drift], [1, 0, 0]);
  assert.equal(feed.stats.underruns, 0);
});

for (const drift of [500, -500]) {
  for (const [name, arrivals] of [
    ['32-frame blocks', hostBlocks(32, drift)],
    ['256-frame blocks', hostBlocks(256, drift)],
    ['1024-frame blocks', hostBlocks(1024, drift)],
    ['4096-frame blocks', hostBlocks(4096, drift)],
    ['8192-frame blocks', hostBlocks(8192, drift)],
    ['100 ms bursts every 100 ms', bursts(100, drift)],
  ]) {
    test(`${name}, ${drift} ppm: no underrun once the arrival pattern is known`, () => {
      const { feed, underrunsAt } = playArrivals(40, arrivals);
      assert.deepEqual(underrunsAt.filter((t) => t > 1), [], `underruns at ${underrunsAt.join(', ')} s`);
      assert.equal(feed.stats.drops, 0);
    });
  }
}

/** `arrivals`, but nothing reaches the worklet for `ms` from `atSeconds` on (the host, the server
    or the network stalled); what was held back then comes in the server's 4096-frame writes, one
    before each render quantum. */
function withStall(arrivals, atSeconds, ms) {
  const from = Math.round(atSeconds * 48000 / quantum);
  const to = from + Math.round(ms * 48 / quantum);
  let queued = 0;
  return (q) => {
    queued += arrivals(q);
    if (q >= from && q < to) return 0;
    const n = Math.min(queued, 4096);
    queued -= n;
    return n;
  };
}

/** `first` until `atSeconds`, `then` after. */
function switchAt(atSeconds, first, then) {
  const at = Math.round(atSeconds * 48000 / quantum);
  return (q) => (q < at ? first(q) : then(q));
}

const meanOf = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const lastSeconds = (reserves, seconds) => reserves.slice(reserves.length - Math.round(seconds * 48000 / quantum));

// One hiccup is one cut: a single late arrival neither raises the reserve for seconds (a delay,
// then a second cut when it comes down) nor is played late in full. Bursts that repeat still
// raise it, and when they stop the reserve comes down without a cut.
const withoutStall = new Map();
for (const drift of [0, 500, -500]) {
  const steady = () => hostBlocks(720, drift);
  for (const [name, arrivals, expected] of [
    ['15 ms arrivals with one 250 ms stall', withStall(steady(), 5, 250), 'one cut'],
    ['15 ms arrivals with one 150 ms stall', withStall(steady(), 5, 150), 'one cut'],
    ['85 ms bursts', bursts(85, drift), 'no cut once known'],
    ['200 ms bursts', bursts(200, drift), 'no cut once known'],
    ['400 ms bursts', bursts(400, drift), 'no cut once known'],
    ['400 ms bursts, then 15 ms arrivals from 10 s on', switchAt(10, bursts(400, drift), steady()), 'no cut once known'],
  ]) {
    test(`${name}, ${drift} ppm: ${expected}`, () => {
      const { feed, cutsAt, reserves } = playArrivals(30, arrivals);
      if (expected === 'no cut once known') {
        assert.deepEqual(cutsAt.filter((t) => t > 2), [], `cuts at ${cutsAt.join(', ')} s`);
        return;
      }
      assert.ok(cutsAt.length <= 1, `cuts at ${cutsAt.join(', ')} s`);
      assert.equal(feed.target, target);
      // Twenty seconds after the stall the reserve is where the same arrivals without it keep it
      // (at 500 ppm the speed law holds it 25 ms off 60 ms).
      const control = withoutStall.get(drift) ?? withoutStall.set(drift, playArrivals(30, steady())).get(drift);
      const settled = meanOf(lastSeconds(reserves, 5));
      const expectedReserve = meanOf(lastSeconds(control.reserves, 5));
      assert.ok(Math.abs(settled - expectedReserve) < 20, `reserve ${settled} ms, ${expectedReserve} ms without the stall`);
    });
  }
}

// A programme of 1.5 s of sound, then 0.5 s of `pause` (a hum of that amplitude), again and
// again. The sound tells its frame index: left 0.25 + index / 2^23, right 0.25 - index / 2^23.
const programme = { period: 96000, sound: 72000 };
function withPauses(pause) {
  return (first, count) => {
    const chunk = new Float32Array(count * 2);
    for (let i = 0; i < count; i++) {
      const index = first + i;
      if (pause === null || index % programme.period < programme.sound) {
        chunk[2 * i] = 0.25 + index / 8388608;
        chunk[2 * i + 1] = 0.25 - index / 8388608;
      } else {
        chunk[2 * i] = pause * Math.sin(index * 0.05);
        chunk[2 * i + 1] = pause * Math.cos(index * 0.05);
      }
    }
    return chunk;
  };
}

/** Follows the programme's sound through what is played from `from` seconds on: frames whose
    indices go on one after another make a run, and every run of sound must begin where a stretch
    of sound begins and end where it ends: anything left out of the sound breaks a run in its
    middle. Runs of fewer than 100 frames are the interpolator blurring sound with the pause next
    to it, which it does over 24 frames. */
function soundFollower(from, pause) {
  const broken = [];
  const length = pause === null ? programme.period : programme.sound;
  const fromStart = (index) => index % programme.period;
  let run = null;
  let previous = null;
  const endRun = () => {
    if (run.frames < 100) return;
    if (previous && fromStart(previous.last) < length - 30) broken.push(`sound cut at frame ${Math.round(previous.last)}`);
    if (previous && fromStart(run.first) > 30) broken.push(`sound resumed at frame ${Math.round(run.first)}`);
    previous = run;
  };
  return {
    broken,
    listen(left, right, t) {
      if (t < from) return;
      for (let i = 0; i < left.length; i++) {
        const index = (left[i] - 0.25) * 8388608;
        if (run && Math.abs(index - run.last - 1) < 0.7) {
          run.last = index;
          run.frames++;
          continue;
        }
        if (run) endRun();
        run = { first: index, last: index, frames: 1 };
      }
    },
  };
}

/** `inside` from `from` to `to` seconds, `outside` before and after. */
function between(from, to, inside, outside) {
  const [first, last] = [from, to].map((s) => Math.round(s * 48000 / quantum));
  return (q) => (q >= first && q < last ? inside(q) : outside(q));
}

// Once a burst pattern has ended, what it left above the target comes out of the pauses: there
// the mix is below -60 dBFS, and leaving out some of it cuts nothing. A programme without such
// pauses keeps it until the speed has brought it down, 1 ms a second.
for (const [name, pause, comesBack] of [
  ['pauses of a hum at -66 dBFS', 0.0005, true],
  ['pauses of a hum at -50 dBFS, not silent', 0.003, false],
  ['no pause', null, false],
]) {
  test(`15 ms arrivals with 3 s of 250 ms bursts in the middle, a programme with ${name}: ${comesBack ? 'the reserve is back within 5 ms of 60 ms 20 s after the bursts' : 'the reserve comes down at 1 ms a second'}, and no sound is left out`, () => {
    const follower = soundFollower(14, pause);
    const arrivals = between(10, 13, bursts(250, 0), hostBlocks(720, 0));
    const { feed, cutsAt, shown } = playArrivals(45, arrivals, { signal: withPauses(pause), listen: follower.listen });
    assert.ok(Math.max(...shown.slice(13 * 375, 14 * 375)) > 250, 'the bursts raised the reserve');
    assert.deepEqual(follower.broken, []);
    if (comesBack) {
      const settled = shown.slice(33 * 375);
      const [low, high] = [Math.min(...settled), Math.max(...settled)];
      assert.ok(low >= 55 && high <= 65, `the reserve from ${low.toFixed(1)} to ${high.toFixed(1)} ms after 33 s`);
      assert.ok(feed.stats.trimmed > 0);
    } else {
      const fell = shown[30 * 375] - shown[40 * 375];
      assert.ok(Math.abs(fell - 10) < 1, `the reserve fell ${fell.toFixed(1)} ms from 30 to 40 s`);
      assert.equal(feed.stats.trimmed, 0);
      assert.deepEqual(cutsAt.filter((t) => t > 14), [], 'no cut once the bursts are over');
    }
    // The bursts' own cuts: the reserve they need is built as they come.
    assert.equal(feed.stats.underruns, 2);
    // Neither the bursts nor what was done with their leftover passed for a drift.
    assert.equal(feed.drift, 0);
  });
}

test('a stall while the copy is bit for bit: one underrun, and bit for bit again from the moment playing resumes', () => {
  const { feed, render } = makeFeed();
  const arrivals = withStall(hostBlocks(quantum, 0), 2, 250);
  let written = 0;
  let exact = 0;
  const inexact = [];
  for (let q = 0; q < 5 * 375; q++) {
    const n = arrivals(q);
    if (n > 0) feed.push(frames(written, n));
    written += n;
    const [left, right] = render();
    if (left.every((v) => v === 0)) continue;
    // As the reserve runs out the speed may start to slow: the interpolator plays those quanta.
    if (q >= 750 && feed.stats.underruns === 0) continue;
    // The copy plays the last frames it used up, unchanged.
    const expected = frames(written - feed.count - quantum, quantum);
    if (left.every((v, i) => v === expected[2 * i]) && right.every((v, i) => v === expected[2 * i + 1])) exact++;
    else inexact.push(q);
  }
  assert.equal(feed.stats.underruns, 1);
  assert.deepEqual(inexact, []);
  assert.ok(exact > 4.4 * 375, `${exact} quanta played`);
  assert.equal(feed.ratio, 1);
  assert.equal(feed.frac, 0);
});

/** A show on the wall clock: the sender writes a 15 ms chunk every 15 ms, the page's reader hands
    each on once the wall clock has passed it, and the device renders `call` quanta at once, a call
    every `call` quanta's duration. A stall of the page ({ page: ms, at: s, catchUp }) stops the
    device's calls and the reader alike: what was held back arrives as it ends, and a device that
    catches up then makes at once the calls it missed, one that does not goes on `ms` later. A stall
    of the network ({ network: ms, at: s }) holds the chunks back while the device plays on. Cuts
    are told as playArrivals tells them; the wall times of the cuts and of each resumption come back,
    with the reserve (ms, as the page reads it) of every quantum played, and the highest target and
    start level the arrivals asked for. */
function playOnWallClock(seconds, stalls, { shared = false, call = 2 } = {}) {
  const { feed, scope, quantumMs, deliver, render } = makeFeed(48000, { shared });
  const start = scope.wallMs;
  let sent = 0;
  let consumed = 0;
  let playing = false;
  const cutsAt = [];
  const resumedAt = [];
  const reserves = [];
  const highest = { target: 0, startLevel: 0 };
  for (let k = 0; k * call * quantumMs < seconds * 1000; k++) {
    let at = k * call * quantumMs;
    for (const { page, at: from, catchUp } of stalls) {
      if (page && at >= from * 1000) at = catchUp ? Math.max(at, from * 1000 + page) : at + page;
    }
    const held = stalls.some(({ network, at: from }) => network && at >= from * 1000 && at < from * 1000 + network);
    scope.wallMs = start + at;
    for (let i = 0; i < call; i++) {
      for (; !held && (sent + 1) * 15 <= at; sent++) deliver(frames(720 * sent, 720));
      const [left, right] = render(0);
      const used = 720 * sent - feed.count - consumed;
      consumed += used;
      const silent = left.every((v) => v === 0) && right.every((v) => v === 0);
      if (playing && (silent || used > quantum * 1.0015 + 1)) cutsAt.push(at / 1000);
      if (!playing && !silent) resumedAt.push(at / 1000);
      playing = !silent;
      if (!silent) reserves.push([at / 1000, (feed.count + quantum / 2) / 48]);
      highest.target = Math.max(highest.target, feed.target);
      highest.startLevel = Math.max(highest.startLevel, feed.startLevel);
    }
  }
  const meanReserve = (from, to) => meanOf(reserves.filter(([t]) => t >= from && t < to).map(([, ms]) => ms));
  return { feed, cutsAt, resumedAt, meanReserve, highest };
}

// A stall of the page stops this worklet and the stream's reader at once: the device plays
// nothing meanwhile, and that is the one cut. Neither the device catching up, nor the held-back
// audio, nor what the ring or the overflow leave out of it cuts again; playing resumes 60 ms
// behind the newest frame, the stall teaches no arrival pattern and no drift. A stall of the
// network (the device plays on) stays one cut too.
const onWallClockWithout = new Map();
for (const shared of [false, true]) {
  const twoStalls = (ms, catchUp) => [30, 34].map((at) => ({ page: ms, at, catchUp }));
  for (const [name, stalls, call = 2] of [
    ...[300, 800, 2500].flatMap((ms) => [
      [`two stalls of the page of ${ms} ms 4 s apart, the device catching up`, twoStalls(ms, true)],
      [`two stalls of the page of ${ms} ms 4 s apart, the time lost`, twoStalls(ms, false)],
    ]),
    ['a device of 21 ms buffers, two stalls of the page of 300 ms, catching up', twoStalls(300, true), 8],
    ['a device of 21 ms buffers, two stalls of the page of 300 ms, the time lost', twoStalls(300, false), 8],
    ['a stall of the network of 300 ms', [{ network: 300, at: 30 }]],
  ]) {
    test(`${shared ? 'shared ring' : 'messages'}, ${name}: one cut each, the reserve back at 60 ms, no target rise, no drift`, () => {
      const { feed, cutsAt, resumedAt, meanReserve, highest } = playOnWallClock(60, stalls, { shared, call });
      const control = onWallClockWithout.get(call) ?? onWallClockWithout.set(call, playOnWallClock(60, [], { call })).get(call);
      assert.equal(cutsAt.length, stalls.length, `cuts at ${cutsAt.join(', ')} s`);
      stalls.forEach(({ at, page, network }, i) => {
        assert.ok(cutsAt[i] >= at && cutsAt[i] <= at + (page ?? network) / 1000 + 0.1, `cut at ${cutsAt[i]} s`);
      });
      assert.deepEqual([feed.stats.underruns, feed.stats.drops], [stalls.length, 0]);
      assert.deepEqual(highest, control.highest);
      assert.equal(highest.target, target);
      // After each stall: at once, and 5 s later (after a stall of the network, the way playing
      // resumes on a pile leaves it a little higher at first).
      const tolerance = stalls[0].page ? 6 : 10;
      for (const resumed of resumedAt.slice(1)) {
        const [soon, later] = [meanReserve(resumed, resumed + 1), meanReserve(resumed + 5, resumed + 6)];
        if (stalls[0].page) assert.ok(Math.abs(soon - 60) <= tolerance, `the reserve ${soon.toFixed(1)} ms over the second after ${resumed} s`);
        assert.ok(Math.abs(later - 60) <= tolerance, `the reserve ${later.toFixed(1)} ms 5 s after ${resumed} s`);
      }
      // Nor does the page show the held-back audio as a delay while the stall lasts.
      if (!shared && stalls[0].page) {
        const shown = feed.port.posted.slice(40).map(({ queued }) => queued * 1000);
        assert.ok(Math.max(...shown) < 65, `the page showed a reserve of up to ${Math.max(...shown).toFixed(1)} ms`);
      }
      // The drift is measured again since the last stall, and there is none.
      assert.ok(Math.abs(feed.clock.drift()) < 10, `drift ${feed.clock.drift()} ppm`);
      assert.equal(feed.drift, 0);
    });
  }
}

// The device asks for its buffer now and then, all its quanta at once, and on a busy machine its
// calls come late: none of that is a stall of the page.
test('a device that renders 4 or 8 quanta at a time, its calls up to 70 ms late: plays bit for bit what one rendering in real time plays', () => {
  for (const call of [4, 8]) {
    const [smooth, bursty] = [makeFeed(), makeFeed()];
    const arrivals = jitteredChunks(0, call);
    const random = seeded(call);
    const start = bursty.scope.wallMs;
    let written = 0;
    let longest = 0;
    const differences = [];
    for (let q = 0; q < 60 * 375; q++) {
      const n = arrivals(q);
      if (n > 0) [smooth, bursty].forEach(({ feed }) => feed.push(frames(written, n)));
      written += n;
      if (q % call === 0) {
        const due = start + q * bursty.quantumMs + Math.min(70, -15 * Math.log(1 - random()));
        const previous = bursty.scope.wallMs;
        bursty.scope.wallMs = Math.max(previous, due);
        if (q > 0) longest = Math.max(longest, bursty.scope.wallMs - previous);
      }
      const [[l0, r0], [l1, r1]] = [smooth.render(), bursty.render(0)];
      if (differences.length < 5 && l0.some((v, i) => !Object.is(v, l1[i]) || !Object.is(r0[i], r1[i]))) differences.push(q);
    }
    assert.ok(longest > 60 + call * bursty.quantumMs, `the longest wall gap between two calls ${longest} ms`);
    assert.deepEqual(differences, [], `${call} quanta a call: quanta that differ`);
    assert.deepEqual(bursty.feed.stats, smooth.feed.stats);
    assert.equal(bursty.feed.stats.underruns, 0);
  }
});

test('the audio that piled up while the page built its graph: playing first starts 60 ms behind the newest frame, not with the pile', () => {
  // 200 ms held back, read in the server's 4096-frame writes, one per render quantum; then the
  // 15 ms arrivals of a steady stream.
  let backlog = 9600;
  const steady = hostBlocks(720, 0);
  const arrivals = (q) => {
    if (backlog === 0) return steady(q);
    const n = Math.min(4096, backlog);
    backlog -= n;
    return n;
  };
  const { feed, cutsAt, reserves } = playArrivals(4, arrivals);
  const settled = meanOf(reserves.slice(375, 3 * 375));
  assert.ok(settled < 80, `the reserve holds ${settled} ms from the first second on`);
  assert.deepEqual(cutsAt, []);
  assert.equal(feed.stats.underruns, 0);
});

test('at 256-frame blocks the reserve aims at 60 ms as before and playing starts at 60 ms', () => {
  const { feed, reserves } = playArrivals(20, hostBlocks(256, 0));
  assert.equal(feed.target, target);
  assert.equal(feed.startLevel, target);
  const settled = reserves.slice(reserves.length / 2);
  const average = settled.reduce((a, b) => a + b, 0) / settled.length;
  assert.ok(Math.abs(average - 60) < 6, `average reserve ${average} ms`);
});

test('a reconnection gap is not a pattern, and a burst pattern is forgotten within eight seconds', () => {
  const { feed, render } = makeFeed();
  let written = 0;
  const push = (n) => { feed.push(frames(written, n)); written += n; };
  for (let q = 0; q < 3 * 375; q++) {
    if (q % 64 === 0) push(8192);
    render();
  }
  assert.ok(feed.target > target, `target ${feed.target} after 8192-frame blocks`);

  // A second's silence (the stream ending and the page reconnecting), then regular blocks.
  for (let q = 0; q < 375; q++) render();
  for (let q = 0; q < 10 * 375; q++) {
    if (q % 2 === 0) push(256);
    render();
  }
  assert.equal(feed.target, target);
  assert.equal(feed.startLevel, target);
});

test('with the reserve in the dead zone, a speed left over from a drift returns to exactly 1, and the copy to bit for bit', () => {
  const { feed, render } = makeFeed();
  feed.push(frames(0, target + feed.H));
  render();
  feed.ratio = 1.0005; // as a drift correction leaves it
  feed.frac = 0.37; // between two frames
  let written = target + feed.H;
  for (let q = 0; q < 3000; q++) {
    feed.push(frames(written, quantum));
    written += quantum;
    render();
  }
  assert.equal(feed.ratio, 1);
  assert.equal(feed.stats.ppm, 0);
  assert.equal(feed.stats.underruns, 0);
  assert.equal(feed.frac, 0, 'back on a whole frame');

  feed.push(frames(written, quantum));
  const [left, right] = render();
  const expected = frames(0, written + quantum);
  const first = expected.findIndex((value, i) => i % 2 === 0 && value === left[0]) / 2;
  assert.ok(first > 0, 'the first sample is one of the input frames');
  for (let i = 0; i < quantum; i++) {
    assert.equal(left[i], expected[2 * (first + i)]);
    assert.equal(right[i], expected[2 * (first + i) + 1]);
  }
});

test('a 500 ms burst after a stall skips to 60 ms and counts one drop', () => {
  const { feed, render } = makeFeed();
  feed.push(frames(0, target + feed.H));
  while (!feed.started) render();
  feed.push(frames(target + feed.H, 24000));
  render();
  assert.equal(feed.stats.drops, 1);
  assert.ok(Math.abs(feed.count - (target - quantum)) <= 1, `count ${feed.count}`);
});

test('overflow drops the oldest frames and counts a drop; a chunk over one second is ignored', () => {
  const { feed } = makeFeed();
  const room = feed.cap - 2 * feed.H;
  feed.push(frames(0, 20000));
  feed.push(frames(20000, 20000));
  feed.push(frames(40000, 20000));
  feed.push(frames(60000, 20000));
  feed.push(frames(80000, 20000));
  assert.equal(feed.count, room);
  assert.equal(feed.stats.drops, 1);
  assert.equal(feed.buf[2 * feed.r], frames(100000 - room, 1)[0], 'the newest frames are kept');

  const before = feed.count;
  feed.push(frames(0, 24001));
  assert.equal(feed.count, before);
});

test('starvation plays silence, counts an underrun, refills to 60 ms before playing again, and resumes with the newest audio', () => {
  const { feed, render } = makeFeed();
  let written = 0;
  const push = (n) => { feed.push(frames(written, n)); written += n; };
  push(target + feed.H);
  for (let q = 0; q < 30; q++) render();
  const [left] = render();
  assert.ok(left.every((v) => v === 0));
  assert.equal(feed.stats.underruns, 1);
  assert.equal(feed.started, false);

  // The 80 ms without audio is one gap, not a pattern: the start level stays at 60 ms.
  push(1);
  assert.equal(feed.startLevel, target);
  push(target + feed.H - 1 - feed.count);
  const [still] = render();
  assert.ok(still.every((v) => v === 0));

  // What a stall held back beyond the start level is left out where the silence already cut:
  // playing resumes 60 ms behind the newest frame, and that counts as no drop of its own.
  push(2000);
  let again;
  let right;
  for (let q = 0; q < 10 && !(again?.some((v) => v !== 0)); q++) [again, right] = render();
  assert.ok(Math.abs(feed.count - (target + feed.H - quantum)) <= 1, `count ${feed.count}`);
  // The speed had started to slow before the underrun; after the silence it plays the exact copy.
  const first = frames(written - target - feed.H, 1);
  assert.deepEqual([again[0], right[0]], Array.from(first));
  assert.equal(feed.ratio, 1);
  assert.equal(feed.stats.drops, 0);
  assert.equal(feed.stats.underruns, 1);
});

test('reports fill, underruns, drops, ppm, the frames received, the reserve and the frames played at most every half second', () => {
  const { feed, render } = makeFeed();
  for (let q = 0; q < 400; q++) render(); // a little over one second
  assert.equal(feed.port.posted.length, 2);
  assert.deepEqual(Object.keys(feed.port.posted[0]).sort(), ['drops', 'fill', 'played', 'ppm', 'queued', 'received', 'underruns']);
});

// What the page tells the server as played: the frames that went out, never the silence of an
// underrun nor what a stall, a burst or a start left out, though the frames received count those.
test('the frames played: every quantum that plays counts, silence and the frames left out do not', () => {
  for (const [name, arrivals] of [
    ['15 ms arrivals with one 250 ms stall', withStall(hostBlocks(720, 0), 5, 250)],
    ['a 500 ms burst every 2 s', (q) => (q % 750 === 0 ? 24000 : 0)],
  ]) {
    const { feed, render } = makeFeed();
    let written = 0;
    let sounding = 0;
    for (let q = 0; q < 10 * 375; q++) {
      const n = arrivals(q);
      for (let sent = 0; sent < n; sent += 4096) {
        const size = Math.min(4096, n - sent);
        feed.push(frames(written, size));
        written += size;
      }
      const [left, right] = render();
      if (left.some((v) => v !== 0) || right.some((v) => v !== 0)) sounding++;
    }
    assert.ok(feed.stats.underruns > 0, name);
    assert.equal(feed.stats.played, sounding * quantum, name);
    const leftOut = feed.stats.received - feed.count - feed.stats.played;
    assert.ok(leftOut > 4800, `${name}: ${leftOut} frames left out`);
  }
});

// ---- The shared ring: the page's worker writes the stream's frames, the worklet takes them.

/** Runs a feed on each path in lockstep, delivering the same chunks before the same quanta.
    With `leftOverSpeed`, both are left at 1 s in the state a drift correction leaves behind. */
function playBothWays(seconds, arrivals, leftOverSpeed) {
  const ways = [makeFeed(48000), makeFeed(48000, { shared: true })];
  let written = 0;
  const differences = [];
  const quanta = Math.round(seconds * 48000 / quantum);
  for (let q = 0; q < quanta; q++) {
    if (leftOverSpeed && q === 375) {
      ways.forEach(({ feed }) => { feed.ratio = 1.0005; feed.frac = 0.37; });
    }
    const n = arrivals(q);
    for (let sent = 0; sent < n; sent += 4096) {
      const size = Math.min(4096, n - sent);
      const chunk = frames(written, size);
      ways.forEach((way) => assert.ok(way.deliver(chunk.slice())));
      written += size;
    }
    const [[l0, r0], [l1, r1]] = ways.map((way) => way.render());
    for (let i = 0; i < quantum && differences.length < 5; i++) {
      if (!Object.is(l0[i], l1[i]) || !Object.is(r0[i], r1[i])) differences.push(`quantum ${q}, frame ${i}`);
    }
  }
  return { ways, differences };
}

for (const [name, arrivals, leftOverSpeed] of [
  ['256-frame blocks, 500 ppm fast: interpolated', hostBlocks(256, 500)],
  ['1024-frame blocks, 500 ppm slow', hostBlocks(1024, -500)],
  ['256-frame blocks, a speed left over from a drift: back to the exact copy', hostBlocks(256, 0), true],
  ['15 ms arrivals with one 250 ms stall', withStall(hostBlocks(720, 0), 5, 250)],
  ['400 ms bursts', bursts(400, 0)],
]) {
  test(`${name}: the shared ring plays what the messages play, bit for bit, and reports the same`, () => {
    const { ways: [messages, ring], differences } = playBothWays(20, arrivals, leftOverSpeed);
    if (leftOverSpeed) assert.deepEqual([ring.feed.ratio, ring.feed.frac], [1, 0]);
    assert.deepEqual(differences, []);
    assert.deepEqual(ring.feed.stats, messages.feed.stats);
    assert.ok(messages.feed.stats.received > 19 * 48000, `${messages.feed.stats.received} frames received`);

    const posted = messages.feed.port.posted.at(-1);
    const [fill, underruns, drops, ppm, received, queued, played] = ring.counters.read();
    assert.deepEqual({ fill: fill / 48000, underruns, drops, ppm, received, queued: queued / 48000, played },
      { ...posted, queued: Math.round(posted.queued * 48000) / 48000 });
    assert.ok(played > 17 * 48000, `${played} frames played`);
  });
}

test('a worklet that stops rendering: the full ring takes nothing more, and the audio from before that gap is left out, one drop', () => {
  const { feed, render, deliver } = makeFeed(48000, { shared: true });
  // Frames that tell their index, as the test host's ramp does.
  const ramp = (first, count) => Float32Array.from({ length: 2 * count }, (_, i) => (i % 2 === 0 ? (first + (i >> 1)) / 8388608 : 0));
  let written = 0;
  const send = (n) => { const taken = deliver(ramp(written, n)); written += n; return taken; };
  for (let q = 0; q < 375; q++) { send(quantum); render(); }
  assert.equal(feed.stats.drops, 0);

  // Two seconds with no render quantum (a suspended context): one second fits, then no more.
  const refused = [];
  for (let q = 0; q < 750; q++) if (!send(quantum)) refused.push(q);
  assert.ok(refused.length > 300 && refused.at(-1) === 749, `${refused.length} chunks refused`);

  // Rendering again: playing starts with what was written after the gap, and goes on in order.
  const resumedAt = written;
  const played = [];
  for (let q = 0; q < 375; q++) {
    send(quantum);
    const [left] = render();
    if (left.some((v) => v !== 0)) played.push(...Array.from(left, (v) => v * 8388608));
  }
  assert.ok(played.length > 48000 / 2, `${played.length} frames played`);
  assert.ok(played[0] >= resumedAt, `playing resumed at frame ${played[0]}, before the gap ended at frame ${resumedAt}`);
  assert.ok(played.every((index, i) => i === 0 || index === played[i - 1] + 1), 'in order, every frame');
  assert.equal(feed.stats.drops, 1);
});

test('the shared counters: counts past 2^31 and negative ones come back whole; a set caught half written is not read', () => {
  const counters = new SharedCounters(SharedCounters.allocate(3));
  counters.publish([5e9 + 7, -312, 0]);
  assert.deepEqual(counters.read(), [5e9 + 7, -312, 0]);

  // The writer stopped in the middle of a set: the reader keeps the last whole one.
  Atomics.add(counters.words, 0, 1);
  Atomics.store(counters.words, 1, 99);
  assert.deepEqual(counters.read(), [5e9 + 7, -312, 0]);
  Atomics.add(counters.words, 0, 1);
  counters.publish([1, 2, 3]);
  assert.deepEqual(counters.read(), [1, 2, 3]);
});

test('the ring wraps: frames written in odd-sized chunks across its end come out in order, bit for bit', () => {
  const ring = FrameRing.allocate(1000);
  const writer = new FrameRing(ring);
  const reader = new FrameRing(ring);
  let written = 0;
  let read = 0;
  for (const size of [999, 1, 700, 600, 1000, 3, 997, 250]) {
    const chunk = frames(written, size);
    assert.ok(writer.write(new Uint8Array(chunk.buffer)), `chunk of ${size}`);
    written += size;
    const available = reader.available();
    assert.equal(available, size);
    const expected = frames(read, available);
    for (let i = 0, slot = reader.firstSlot(); i < available; i++, slot = (slot + 1) % 1000) {
      assert.equal(reader.floats[2 * slot], expected[2 * i]);
      assert.equal(reader.floats[2 * slot + 1], expected[2 * i + 1]);
    }
    reader.release(available);
    read += available;
  }
  assert.equal(writer.write(new Uint8Array(frames(0, 1001).buffer)), false, 'more than the ring holds');
});

// ---- The stream reader (in the page's worker, or the page itself), against a stand-in fetch.

/** Reads one stream whose body comes in the given pieces; what it handed on and how it ended. */
async function readPieces(pieces, { status = 200, headers = {}, begin = async () => {} } = {}) {
  const cancelled = [];
  globalThis.fetch = async () => new Response(new ReadableStream({
    pull(controller) {
      if (pieces.length === 0) controller.close();
      else controller.enqueue(Uint8Array.from(pieces.shift()));
    },
    cancel() { cancelled.push(true); },
  }), { status, headers });
  const rates = [];
  const tokens = [];
  const delivered = [];
  const reader = new StreamReader(async (rate, token) => {
    rates.push(rate);
    tokens.push(token);
    await begin(rate);
    return (bytes) => delivered.push(Array.from(bytes));
  }, () => {});
  let failure = '';
  try {
    await reader.readStream();
  } catch (e) {
    failure = e.message;
  }
  return { rates, tokens, delivered, failure, cancelled: cancelled.length };
}

const headerOf = (magic, rate) => [...Buffer.from(magic, 'latin1'), rate & 255, (rate >> 8) & 255, rate >> 16, 0, 2, 0, 0, 0, 0, 0, 0, 0];
const bytesFrom = (first, count) => Array.from({ length: count }, (_, i) => (first + i) & 255);

test('the stream reader: the header read across pieces, whole frames handed on whatever the split', async () => {
  const header = headerOf('MXL1', 44100);
  const body = bytesFrom(0, 30 + 24);
  for (const [name, pieces, expected] of [
    ['10 bytes, then 30', [header.slice(0, 10), [...header.slice(10), ...bytesFrom(0, 24)]], [bytesFrom(0, 24)]],
    ['a frame split over three pieces', [header, bytesFrom(0, 3), bytesFrom(3, 4), bytesFrom(7, 10)], [bytesFrom(0, 16)]],
    ['the header alone, then frames', [header, body], [bytesFrom(0, 48)]],
  ]) {
    const result = await readPieces(pieces);
    assert.deepEqual(result.rates, [44100], name);
    assert.deepEqual(result.delivered, expected, name);
    assert.equal(result.failure, '', name);
  }
});

test('the stream reader hands on the token the server gave the stream, and nothing that is not 16 lowercase hex digits', async () => {
  for (const [name, headers, token] of [
    ['a token', { 'X-Lumo-Stream': '0123456789abcdef' }, '0123456789abcdef'],
    ['no header', {}, null],
    ['upper case', { 'X-Lumo-Stream': '0123456789ABCDEF' }, null],
    ['15 digits', { 'X-Lumo-Stream': '0123456789abcde' }, null],
    ['17 digits', { 'X-Lumo-Stream': '0123456789abcdef0' }, null],
    ['not hex', { 'X-Lumo-Stream': '0123456789abcdeg' }, null],
  ]) {
    const result = await readPieces([headerOf('MXL1', 48000), bytesFrom(0, 16)], { headers });
    assert.deepEqual(result.tokens, [token], name);
    assert.deepEqual(result.delivered, [bytesFrom(0, 16)], name);
  }
});

test('the stream reader fails a stream on a bad magic, a status other than OK (409 as taken by another page), or a graph that was not built, and lets its connection go', async () => {
  for (const [name, pieces, options, failure] of [
    ['magic MXL2', [headerOf('MXL2', 48000), bytesFrom(0, 64)], {}, 'format inattendu'],
    ['status 503', [], { status: 503 }, 'status 503'],
    ['status 409: another page plays', [], { status: 409 }, StreamReader.taken],
    ['no graph', [headerOf('MXL1', 48000), bytesFrom(0, 64)], { begin: async () => { throw new Error('no audio graph'); } }, 'no audio graph'],
  ]) {
    const result = await readPieces([...pieces, bytesFrom(0, 64)], options);
    assert.equal(result.failure, failure, name);
    assert.deepEqual(result.delivered, [], name);
    assert.equal(result.cancelled, 1, `${name}: the body was cancelled`);
  }
});

/** Lets every promise that can settle settle (the stand-in fetch, the reader's loop). */
const settle = async () => { for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve)); };

test('the stream reader asks with its claim; it asks again 3 s after a refusal, 1 s after any other end, and at once when its claim rises', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const asked = [];
  let answer = () => new Response(null, { status: 409 });
  globalThis.fetch = async (url) => {
    asked.push(url);
    return answer();
  };
  const failures = [];
  const reader = new StreamReader(async () => () => {}, (failure) => failures.push(failure), 'obs');
  reader.run();
  await settle();
  assert.deepEqual(asked, ['/obs-stream?page=obs']);

  const askedAfter = async (ms) => {
    const before = asked.length;
    t.mock.timers.tick(ms);
    await settle();
    return asked.length - before;
  };
  assert.equal(await askedAfter(2999), 0, 'refused: still waiting');
  assert.equal(await askedAfter(1), 1);

  // A claim that falls or stays waits out the pause; one that rises cuts it short.
  for (const [claim, asksNow] of [['tab', false], ['tab', false], ['obs', true], ['obs', false], ['onair', true]]) {
    const before = asked.length;
    reader.setClaim(claim);
    await settle();
    assert.equal(asked.length - before, asksNow ? 1 : 0, `claim ${claim}`);
    if (!asksNow) assert.equal(await askedAfter(3000), 1, `claim ${claim}: asked after the pause`);
    assert.equal(asked.at(-1), `/obs-stream?page=${claim}`);
  }

  // The plug-in is away, or its server answers something else: once a second, as before.
  for (const [name, next] of [
    ['no server', () => { throw new TypeError('Failed to fetch'); }],
    ['status 503', () => new Response(null, { status: 503 })],
  ]) {
    answer = next;
    await askedAfter(3000);
    assert.equal(await askedAfter(999), 0, name);
    assert.equal(await askedAfter(1), 1, name);
  }
  assert.deepEqual([...new Set(failures)], [StreamReader.taken, 'Failed to fetch', 'status 503']);
});
