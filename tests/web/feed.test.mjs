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

test('reports fill, underruns, drops, ppm, the frames received and the reserve at most every half second', () => {
  const { feed, render } = makeFeed();
  for (let q = 0; q < 400; q++) render(); // a little over one second
  assert.equal(feed.port.posted.length, 2);
  assert.deepEqual(Object.keys(feed.port.posted[0]).sort(), ['drops', 'fill', 'ppm', 'queued', 'received', 'underruns']);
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
    const [fill, underruns, drops, ppm, received, queued] = ring.counters.read();
    assert.deepEqual({ fill: fill / 48000, underruns, drops, ppm, received, queued: queued / 48000 },
      { ...posted, queued: Math.round(posted.queued * 48000) / 48000 });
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
async function readPieces(pieces, { status = 200, begin = async () => {} } = {}) {
  const cancelled = [];
  globalThis.fetch = async () => new Response(new ReadableStream({
    pull(controller) {
      if (pieces.length === 0) controller.close();
      else controller.enqueue(Uint8Array.from(pieces.shift()));
    },
    cancel() { cancelled.push(true); },
  }), { status });
  const rates = [];
  const delivered = [];
  const reader = new StreamReader(async (rate) => {
    rates.push(rate);
    await begin(rate);
    return (bytes) => delivered.push(Array.from(bytes));
  }, () => {});
  let failure = '';
  try {
    await reader.readStream();
  } catch (e) {
    failure = e.message;
  }
  return { rates, delivered, failure, cancelled: cancelled.length };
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
