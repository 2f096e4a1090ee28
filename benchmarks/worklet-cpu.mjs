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
  if (interpolated) feed.frac = 0.5; // at speed 1 the position then stays between frames
  for (let q = 0; q < quantaPerSecond; q++) { feed.push(chunk); renderInPlace(); } // warm-up
  const start = process.cpuUsage();
  for (let q = 0; q < seconds * quantaPerSecond; q++) { feed.push(chunk); renderInPlace(); }
  const used = process.cpuUsage(start);
  if (feed.stats.underruns !== 0) throw new Error('underrun while measuring');
  return (used.user + used.system) / 1e6 / seconds;
}

for (const [name, interpolated] of [['copy path', false], ['sinc path', true]]) {
  const share = measure(interpolated);
  console.log(`${name}: ${(share * 100).toFixed(3)} % of one core (${(share * 1e3).toFixed(2)} ms of CPU per second of audio)`);
}
