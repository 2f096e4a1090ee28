// The feed worklet's logic under Node: feed.js runs in a small stand-in for the AudioWorklet
// scope and process() is driven directly, one 128-frame render quantum at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeFeed, quantum } from './feed-harness.mjs';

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

test('nothing plays until 60 ms plus 24 frames are queued; then input comes out bit for bit at the exact rate', () => {
  const { feed, render } = makeFeed();
  feed.push(frames(0, target + feed.H - 1));
  let [left] = render();
  assert.ok(left.every((v) => v === 0));
  assert.equal(feed.started, false);

  feed.push(frames(target + feed.H - 1, 1));
  const input = frames(0, 4000 * quantum);
  let written = target + feed.H;
  let played = 0;
  for (let q = 0; q < 3000; q++) {
    const [l, r] = render();
    for (let i = 0; i < quantum; i++, played++) {
      assert.equal(l[i], input[2 * played], `left frame ${played}`);
      assert.equal(r[i], input[2 * played + 1], `right frame ${played}`);
    }
    feed.push(input.slice(2 * written, 2 * (written + quantum)));
    written += quantum;
  }
  assert.equal(feed.ratio, 1);
  assert.equal(feed.stats.underruns, 0);
});

for (const drift of [500, -500]) {
  test(`input ${drift} ppm off the playback rate for three minutes: the speed follows, no underrun, the reserve stays bounded`, () => {
    const { feed, render } = makeFeed();
    const perQuantum = quantum * (1 + drift * 1e-6);
    let due = 0;
    let written = 0;
    feed.push(frames(0, target + feed.H));
    written = target + feed.H;
    const reserves = [];
    const quanta = Math.round(180 * 48000 / quantum);
    for (let q = 0; q < quanta; q++) {
      due += perQuantum;
      // The server delivers in bursts of about 5 ms.
      if (due >= 240) {
        const n = Math.floor(due);
        feed.push(frames(written, n));
        written += n;
        due -= n;
      }
      render();
      if (q > quanta * 2 / 3) reserves.push(feed.count / 48);
    }
    const average = reserves.reduce((a, b) => a + b, 0) / reserves.length;
    assert.equal(feed.stats.underruns, 0);
    assert.equal(feed.stats.drops, 0);
    assert.ok(Math.abs(feed.stats.ppm - drift) <= 25, `ppm ${feed.stats.ppm}`);
    // A proportional law with a 5 ms dead zone: the reserve settles 5 ms + |drift| / 25 ms off 60 ms.
    const expected = 60 + Math.sign(drift) * (5 + Math.abs(drift) / 25);
    assert.ok(Math.abs(average - expected) < 5, `average reserve ${average} ms, expected about ${expected}`);
  });
}

/** Runs the feed for `seconds` of render time with audio arriving as `arrivals` says: for each
    render quantum, how many frames reach the worklet just before it (0 for none). A cut is what a
    listener hears as one: playing that falls silent (an underrun), or a quantum that, while
    playing, uses up more input than its speed accounts for (a skip or a drop). Playing that
    resumes after silence is not another cut, whatever it leaves out: the silence already cut. */
function playArrivals(seconds, arrivals) {
  const { feed, render } = makeFeed();
  let written = 0;
  let consumed = 0;
  let playing = false;
  const underrunsAt = [];
  const cutsAt = [];
  const reserves = [];
  const quanta = Math.round(seconds * 48000 / quantum);
  for (let q = 0; q < quanta; q++) {
    const n = arrivals(q);
    // The server writes at most 4096 frames at a time; a larger block comes as several chunks.
    for (let sent = 0; sent < n; sent += 4096) {
      const size = Math.min(4096, n - sent);
      feed.push(frames(written, size));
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
  }
  return { feed, underrunsAt, cutsAt, reserves };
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
    // The copy plays the last frames it used up, unchanged.
    const expected = frames(written - feed.count - quantum, quantum);
    if (left.every((v, i) => v === expected[2 * i]) && right.every((v, i) => v === expected[2 * i + 1])) exact++;
    else inexact.push(q);
  }
  assert.equal(feed.stats.underruns, 1);
  assert.deepEqual(inexact, []);
  assert.ok(exact > 4.5 * 375, `${exact} quanta played`);
  assert.equal(feed.ratio, 1);
  assert.equal(feed.frac, 0);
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
  render();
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
  // The speed had started to slow before the underrun: the frames come interpolated.
  const first = frames(written - target - feed.H, 1);
  assert.ok(Math.abs(again[0] - first[0]) < 0.005 && Math.abs(right[0] - first[1]) < 0.005, `${again[0]}, ${right[0]}: not ${first}`);
  assert.equal(feed.stats.drops, 0);
  assert.equal(feed.stats.underruns, 1);
});

test('reports fill, underruns, drops, ppm and the frames received at most every half second', () => {
  const { feed, render } = makeFeed();
  for (let q = 0; q < 400; q++) render(); // a little over one second
  assert.equal(feed.port.posted.length, 2);
  assert.deepEqual(Object.keys(feed.port.posted[0]).sort(), ['drops', 'fill', 'ppm', 'received', 'underruns']);
});
