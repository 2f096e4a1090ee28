// LUMO feed worklet: plays the interleaved stereo frames that the page posts, keeping a 60 ms
// reserve. Without clock drift the samples are copied bit for bit; with drift the playback speed
// moves by at most 1000 ppm through a 48-tap windowed-sinc interpolator. Once a correction is
// over, the read position is brought back onto a whole frame at 500 ppm, and the copy resumes:
// the interpolator costs several times the copy, and a fraction of a frame left over would keep
// it running for ever.
//
// Audio that arrives in bursts (large host blocks, hosts that render ahead) swings the reserve
// between two arrivals by as much as a burst holds. When the gaps between arrivals of the last
// four to eight seconds ask for it, the reserve aims higher than 60 ms: its average at half the
// gap plus 40 ms, and playing (re)starts only once a whole gap plus 40 ms is queued, so the
// lowest point of each swing stays 40 ms clear.
//
// One hiccup costs one cut, never more. A single late arrival is not a pattern: only a gap that
// comes twice raises the reserve, since a reserve raised for one stall would add its delay for
// seconds and cut again when it came down. The audio a stall held back is not played late either:
// when playing resumes after the underrun it caused, whatever is queued beyond the start level is
// left out there, where the silence has already cut. When a real pattern ends, the reserve it
// built comes down through the speed alone: the backlog cut (four times the target) comes down
// only as fast as the reserve does.

// The gaps between arrivals over the last four to eight seconds: the two longest of each of two
// four-second windows. The pattern is the second longest of all, the longest gap that has come at
// least twice. Gaps over 400 ms are outages (a stream reconnecting), not a pattern, and are not
// counted.
class ArrivalGaps {
  constructor() {
    this.arrivals = 0;
    this.last = 0;
    this.windowStart = 0;
    this.longest = 0;
    this.second = 0;
    this.longestBefore = 0;
    this.secondBefore = 0;
  }

  note(now) {
    if (this.arrivals++ > 0) this.record(Math.max(0, now - this.last));
    this.last = now;
    if (now - this.windowStart >= ArrivalGaps.window || now < this.windowStart) {
      this.longestBefore = this.longest;
      this.secondBefore = this.second;
      this.longest = 0;
      this.second = 0;
      this.windowStart = now;
    }
  }

  record(gap) {
    if (gap > ArrivalGaps.outage) return;
    if (gap > this.longest) {
      this.second = this.longest;
      this.longest = gap;
    } else if (gap > this.second) {
      this.second = gap;
    }
  }

  // In seconds. Each window's second is below its longest, so the second longest of the four
  // is the greater of the lesser longest and the two seconds.
  pattern() {
    return Math.max(Math.min(this.longest, this.longestBefore), this.second, this.secondBefore);
  }
}

ArrivalGaps.window = 4;
ArrivalGaps.outage = 0.4;

class MixFeed extends AudioWorkletProcessor {
  constructor() {
    super();
    this.cap = Math.round(sampleRate * 2);
    this.buf = new Float32Array(this.cap * 2);
    this.r = 0;
    this.w = 0;
    this.count = 0;
    this.frac = 0;
    this.ratio = 1;
    this.baseTarget = Math.round(sampleRate * 0.06);
    this.target = this.baseTarget;
    this.startLevel = this.baseTarget;
    this.cutLevel = 4 * this.baseTarget;
    this.gaps = new ArrivalGaps();
    this.started = false;
    this.hasPlayed = false;
    this.readySince = -1;
    this.avg = 0;
    this.stats = { underruns: 0, drops: 0, ppm: 0, received: 0 };
    this.lastReport = 0;
    this.H = 24;
    this.P = 512;
    this.table = MixFeed.buildTable(this.H, this.P);
    this.port.onmessage = (e) => this.push(e.data);
  }

  // I0 by its series: 1 + sum over k of ((x/2)^k / k!)^2, k = 1..29.
  static besselI0(x) {
    let sum = 1;
    let t = 1;
    for (let k = 1; k <= 29; k++) {
      const h = x / (2 * k);
      t *= h * h;
      sum += t;
    }
    return sum;
  }

  // (P + 1) phases of 2H taps; each phase is normalised to pass a constant unchanged.
  static buildTable(H, P) {
    const taps = 2 * H;
    const beta = 9;
    const fc = 0.97;
    const table = new Float32Array((P + 1) * taps);
    const i0Beta = MixFeed.besselI0(beta);
    const phase = new Float64Array(taps);
    for (let p = 0; p <= P; p++) {
      const f = p / P;
      let sum = 0;
      for (let j = 0; j < taps; j++) {
        const x = (j - H + 1) - f;
        const arg = Math.PI * fc * x;
        const sinc = x === 0 ? 1 : Math.sin(arg) / arg;
        const u = x / H;
        const window = Math.abs(u) >= 1 ? 0 : MixFeed.besselI0(beta * Math.sqrt(1 - u * u)) / i0Beta;
        phase[j] = fc * sinc * window;
        sum += phase[j];
      }
      for (let j = 0; j < taps; j++) table[p * taps + j] = phase[j] / sum;
    }
    return table;
  }

  push(chunk) {
    const frames = chunk.length >> 1;
    if (frames > this.cap / 2) return;
    this.noteArrival(currentTime);
    this.stats.received += frames;
    const excess = this.count + frames - (this.cap - 2 * this.H);
    if (excess > 0) {
      this.skip(excess);
      this.stats.drops++;
    }
    let w = this.w;
    for (let i = 0; i < frames; i++) {
      this.buf[2 * w] = chunk[2 * i];
      this.buf[2 * w + 1] = chunk[2 * i + 1];
      if (++w === this.cap) w = 0;
    }
    this.w = w;
    this.count += frames;
  }

  noteArrival(now) {
    this.gaps.note(now);
    const gap = this.gaps.pattern();
    this.target = Math.max(this.baseTarget, Math.round(sampleRate * (gap / 2 + 0.04)));
    this.startLevel = Math.max(this.baseTarget, Math.round(sampleRate * (gap + 0.04)));
  }

  skip(n) {
    this.r = (this.r + n) % this.cap;
    this.count -= n;
  }

  report() {
    if (currentTime - this.lastReport < 0.5) return;
    this.lastReport = currentTime;
    this.port.postMessage({
      fill: this.count / sampleRate,
      underruns: this.stats.underruns,
      drops: this.stats.drops,
      ppm: this.stats.ppm,
      received: this.stats.received,
    });
  }

  speedRequest(errorMs) {
    if (errorMs > 5) return Math.min(1000, (errorMs - 5) * 25);
    if (errorMs < -5) return Math.max(-1000, (errorMs + 5) * 25);
    return 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const n = left.length;

    if (!this.started) {
      if (!this.readyToPlay()) {
        left.fill(0);
        right.fill(0);
        this.report();
        return true;
      }
      this.startPlaying();
    }

    this.cutBacklog();
    this.followReserve();

    const needed = Math.floor(this.frac + n * this.ratio) + this.H + 1;
    if (this.count < needed) {
      left.fill(0);
      right.fill(0);
      this.started = false;
      this.stats.underruns++;
      this.report();
      return true;
    }

    if (this.ratio === 1 && this.frac === 0) this.copyOut(left, right, n);
    else if (this.ratio === 1) this.realignOut(left, right, n);
    else this.interpolateOut(left, right, n, this.ratio);

    this.report();
    return true;
  }

  // Playing starts once the start level is queued. After an underrun it waits a few milliseconds
  // more: what a stall held back comes in several writes, and the last of them must be in before
  // the surplus is left out, or it would be played late.
  readyToPlay() {
    if (this.count < this.startLevel + this.H) {
      this.readySince = -1;
      return false;
    }
    if (!this.hasPlayed) return true;
    if (this.readySince < 0) this.readySince = currentTime;
    return currentTime - this.readySince >= MixFeed.resumeSettle;
  }

  // After an underrun the audio is already cut: what a stall held back beyond the start level
  // is left out there rather than played late. It is part of that underrun, not a drop of its own.
  startPlaying() {
    this.started = true;
    const surplus = this.count - (this.startLevel + this.H);
    if (this.hasPlayed && surplus > 0) this.skip(surplus);
    this.hasPlayed = true;
    this.avg = this.count;
  }

  // A backlog far above the target (a burst, or the browser froze) is cut down to the target.
  // The level that triggers it is four times the target, but when the target comes down (a
  // burst pattern has ended) it follows the reserve down instead of falling at once, so the
  // reserve that pattern built is brought down by the speed, not cut.
  cutBacklog() {
    const floor = 4 * this.target;
    this.cutLevel = Math.max(floor, Math.min(this.cutLevel, this.avg + floor));
    if (this.count > this.cutLevel) {
      this.skip(this.count - this.target);
      this.stats.drops++;
      this.avg = this.count;
    }
  }

  // The speed that holds the smoothed reserve at the target: a 5 ms dead zone, then 25 ppm per
  // millisecond of error up to 1000 ppm, reached gradually.
  followReserve() {
    this.avg += (this.count - this.avg) * 0.01;
    const request = this.speedRequest((this.avg - this.target) / sampleRate * 1000);
    this.ratio += (1 + request * 0.000001 - this.ratio) * 0.02;
    if (Math.abs(this.ratio - 1) < 0.000000001 && request === 0) this.ratio = 1;
    this.stats.ppm = Math.round((this.ratio - 1) * 1000000);
  }

  copyOut(left, right, n) {
    const buf = this.buf;
    let r = this.r;
    for (let i = 0; i < n; i++) {
      left[i] = buf[2 * r];
      right[i] = buf[2 * r + 1];
      if (++r === this.cap) r = 0;
    }
    this.skip(n);
  }

  // Plays slightly fast (500 ppm at most) until the read position lands exactly on a frame.
  realignOut(left, right, n) {
    const step = Math.min(MixFeed.realignSpeed, (1 - this.frac) / n);
    this.interpolateOut(left, right, n, 1 + step);
    if (this.frac < 1e-6) {
      this.frac = 0;
    } else if (this.frac > 1 - 1e-6) {
      this.skip(1);
      this.frac = 0;
    }
  }

  // Each of the 48 coefficients is interpolated once per output frame and used for both
  // channels at once; the input frames are read without a wrap test unless they straddle the
  // end of the ring.
  interpolateOut(left, right, n, ratio) {
    const { buf, cap, table, H, P } = this;
    const taps = 2 * H;
    let t = this.frac;
    for (let i = 0; i < n; i++) {
      const k = Math.floor(t);
      const position = (t - k) * P;
      const p0 = Math.floor(position);
      const a = position - p0;
      const row0 = p0 * taps;
      const row1 = row0 + taps;
      let s = this.r + k - H + 1;
      if (s < 0) s += cap;
      else if (s >= cap) s -= cap;
      let sumL = 0;
      let sumR = 0;
      if (s + taps <= cap) {
        for (let j = 0, x = 2 * s; j < taps; j++, x += 2) {
          const c0 = table[row0 + j];
          const c = c0 + (table[row1 + j] - c0) * a;
          sumL += c * buf[x];
          sumR += c * buf[x + 1];
        }
      } else {
        for (let j = 0; j < taps; j++) {
          const c0 = table[row0 + j];
          const c = c0 + (table[row1 + j] - c0) * a;
          sumL += c * buf[2 * s];
          sumR += c * buf[2 * s + 1];
          if (++s === cap) s = 0;
        }
      }
      left[i] = sumL;
      right[i] = sumR;
      t += ratio;
    }
    const consumed = Math.floor(t);
    this.frac = t - consumed;
    this.skip(consumed);
  }
}

MixFeed.realignSpeed = 0.0005;
MixFeed.resumeSettle = 0.01;

registerProcessor('mix-feed', MixFeed);
