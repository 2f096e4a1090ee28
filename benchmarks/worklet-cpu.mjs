// CPU of the feed worklet's process() per second of 48 kHz stereo audio, on the exact-copy path
// and on the windowed-sinc path, in V8 (the engine of Chromium and so of OBS's Browser source).
// Usage: node benchmarks/worklet-cpu.mjs [seconds of audio, default 60]
import { makeFeed, quantum } from '../tests/web/feed-harness.mjs';

const seconds = Number(process.argv[2] || 60);
const quantaPerSecond = 48000 / quantum;

function measure(interpolated) {
  const { feed, renderInPlace } = makeFeed(48000);
  const chunk = new Float32Array(2 * quantum).map((_, i) => Math.sin(i * 0.1) * 0.5);
  feed.push(new Float32Array(2 * (feed.target + feed.H)));
  // A speed held 500 ppm off 1, as a drift correction leaves it: the position stays between
  // frames. (Left alone at speed 1, it would be realigned onto a frame within a few quanta and
  // the copy would be measured.)
  const step = () => {
    if (interpolated) feed.ratio = 1.0005;
    feed.push(chunk);
    renderInPlace();
  };
  for (let q = 0; q < quantaPerSecond; q++) step(); // warm-up
  const start = process.cpuUsage();
  for (let q = 0; q < seconds * quantaPerSecond; q++) step();
  const used = process.cpuUsage(start);
  if (feed.stats.underruns !== 0) throw new Error('underrun while measuring');
  if (interpolated !== (feed.frac !== 0)) throw new Error('measured on the wrong path');
  return (used.user + used.system) / 1e6 / seconds;
}

for (const [name, interpolated] of [['copy path', false], ['sinc path', true]]) {
  const share = measure(interpolated);
  console.log(`${name}: ${(share * 100).toFixed(3)} % of one core (${(share * 1e3).toFixed(2)} ms of CPU per second of audio)`);
}
