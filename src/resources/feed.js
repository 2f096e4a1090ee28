// LUMO feed: plays the interleaved stereo frames of the plug-in's stream, keeping a 60 ms
// reserve. Without clock drift the samples are copied bit for bit; with drift the playback speed
// moves by at most 1000 ppm through a 48-tap windowed-sinc interpolator. The speed is the drift
// measured between the two clocks, so the reserve stays at its target whatever the drift, not as
// far off it as a correction in proportion to the error would need to answer the drift. Once a
// correction is over, the read position is brought back onto a whole frame at 500 ppm, and the
// copy resumes: the interpolator costs several times the copy, and a fraction of a frame left
// over would keep it running for ever.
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
// left out there, where the silence has already cut; so is, at the very start, what piled up
// while the page built its audio graph. A stall of the page itself (OBS busy or minimised stops
// its whole renderer, this worklet and the stream's reader alike) is one cut as well, counted as
// the underrun it is, whether the device then catches up on the quanta it missed or not: those
// come too late to be heard, so silence goes out while they render and the reserve is kept;
// playing then resumes as after an underrun, and whatever the stall made the ring or the
// worklet leave out belongs to that cut. The gap spanning it is no arrival pattern, and the
// drift is measured again after it. When a real pattern ends, the reserve it built is left
// out where the mix is silent, or else brought down by the speed, never cut: the backlog cut (four
// times the target) comes down only as fast as the reserve does.
//
// The one script serves three places. As the page's AudioWorklet it registers "mix-feed". In a
// cross-origin isolated page it is also the dedicated worker that reads the stream and writes its
// frames into a ring of shared memory, which the worklet empties at each render quantum: nothing
// is sent per chunk, and the page's own thread never touches one. Where the page cannot be
// isolated, the page loads it to read the stream itself and post each chunk to the worklet. Both
// ways the worklet receives the same frames and plays them the same, bit for bit.
'use strict';

// The gaps between arrivals over the last four to eight seconds: the two longest of each of two
// four-second windows. The pattern is the second longest of all, the longest gap that has come at
// least twice. Gaps over 400 ms are outages (a stream reconnecting), not a pattern, and are not
// counted.
class ArrivalGaps {
  constructor() {
    this.arrivals = 0;
    this.last = 0;
    this.lastGap = 0;
    this.windowStart = 0;
    this.longest = 0;
    this.second = 0;
    this.longestBefore = 0;
    this.secondBefore = 0;
  }

  // Chunks that come together (a block the server wrote in pieces) are one arrival: the last gap
  // is the last one between two render quanta.
  note(now) {
    if (this.arrivals++ > 0) {
      const gap = Math.max(0, now - this.last);
      this.record(gap);
      if (gap > 0) this.lastGap = gap;
    }
    this.last = now;
    if (now - this.windowStart >= ArrivalGaps.window || now < this.windowStart) {
      this.longestBefore = this.longest;
      this.secondBefore = this.second;
      this.longest = 0;
      this.second = 0;
      this.windowStart = now;
    }
  }

  // After a stall of the page the next arrival starts afresh: the gap spanning the stall (and the
  // device's catch-up, which runs the context's clock on with no arrival) says nothing of how the
  // stream arrives.
  startAfresh() {
    this.arrivals = 0;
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

// The drift between the stream's clock and the context's, measured: the frames received against
// the frames the context's clock has played meanwhile. Their difference, smoothed over a few
// seconds (the chunks' steps, the jitter of arrivals, a burst pattern's swings), is sampled once a
// second, and its slope over the last two minutes, by least squares, is the drift. What the page
// does with the frames (plays them faster or slower, cuts a backlog, leaves out a silence) does
// not enter it, so correcting the reserve never teaches it a drift that is not there. Frames that
// never arrive (the stream reconnecting, the ring full) would, so would a pile that came at once
// (a frozen browser) or the context's clock stopping with the page and racing to catch up, and a
// stall bends the line for a while: after those, and as playing (re)starts, the measurement starts
// again.
class ArrivalClock {
  constructor(rate) {
    this.rate = rate;
    this.times = new Float64Array(ArrivalClock.samples);
    this.offsets = new Float64Array(ArrivalClock.samples);
    this.restart();
  }

  restart() {
    this.count = 0;
    this.origin = NaN;
    this.smoothed = 0;
    this.nextSample = 0;
  }

  // Each render quantum. True when a new sample was taken. The smoothing starts as the plain mean
  // of its first seconds, which a swing as long as a burst pattern's leaves level, and goes on as a
  // running average; the first ten seconds, while it settles, are not kept.
  note(received, now, seconds) {
    const offset = received - this.rate * now;
    if (Number.isNaN(this.origin)) {
      this.origin = now;
      this.nextSample = now + ArrivalClock.settle;
      this.smoothed = offset;
    }
    const weight = Math.max(seconds / ArrivalClock.smoothing, seconds / (now - this.origin + seconds));
    this.smoothed += (offset - this.smoothed) * weight;
    if (now < this.nextSample) return false;
    this.nextSample += 1;
    const slot = this.count % ArrivalClock.samples;
    this.times[slot] = now - this.origin;
    this.offsets[slot] = this.smoothed;
    this.count++;
    return true;
  }

  // In ppm; NaN until ten samples are in.
  drift() {
    if (this.count < ArrivalClock.fewest) return NaN;
    const n = Math.min(this.count, ArrivalClock.samples);
    let meanTime = 0;
    let meanOffset = 0;
    for (let i = 0; i < n; i++) {
      meanTime += this.times[i];
      meanOffset += this.offsets[i];
    }
    meanTime /= n;
    meanOffset /= n;
    let covariance = 0;
    let variance = 0;
    for (let i = 0; i < n; i++) {
      const t = this.times[i] - meanTime;
      covariance += t * (this.offsets[i] - meanOffset);
      variance += t * t;
    }
    return covariance / variance / this.rate * 1000000;
  }
}

ArrivalClock.samples = 120;
ArrivalClock.smoothing = 2.5;
ArrivalClock.settle = 10;
ArrivalClock.fewest = 10;

// Frames from the stream's reader to the worklet through shared memory: one writer, one reader,
// neither ever waits. Positions run from 0 to twice the capacity, so a full ring and an empty one
// differ. The writer copies frames in, then publishes them by storing `written`; the reader copies
// them out, then frees them by storing `taken`. A writer that finds no room (the worklet is not
// rendering: a suspended context, a frozen browser) leaves the new frames out and marks where the
// stream goes on after that gap; the reader then leaves out everything queued before the mark,
// which would only play late.
class FrameRing {
  static allocate(capacity) {
    return { control: new SharedArrayBuffer(4 * 4), samples: new SharedArrayBuffer(capacity * 8) };
  }

  constructor({ control, samples }) {
    this.control = new Int32Array(control);
    this.floats = new Float32Array(samples);
    this.bytes = new Uint8Array(samples);
    this.capacity = this.floats.length >> 1;
    this.span = 2 * this.capacity;
    this.taken = Atomics.load(this.control, FrameRing.taken);
    this.seenGaps = Atomics.load(this.control, FrameRing.gaps);
  }

  distance(from, to) {
    const d = to - from;
    return d < 0 ? d + this.span : d;
  }

  slotOf(position) {
    return position >= this.capacity ? position - this.capacity : position;
  }

  // The writer: `bytes` holds whole frames. False when there was no room for them.
  write(bytes) {
    const c = this.control;
    const frames = bytes.length >> 3;
    const written = Atomics.load(c, FrameRing.written);
    if (this.distance(Atomics.load(c, FrameRing.taken), written) + frames > this.capacity) {
      Atomics.store(c, FrameRing.resumeAt, written);
      Atomics.add(c, FrameRing.gaps, 1);
      return false;
    }
    const slot = this.slotOf(written);
    const first = Math.min(frames, this.capacity - slot);
    this.bytes.set(first === frames ? bytes : bytes.subarray(0, 8 * first), 8 * slot);
    if (first < frames) this.bytes.set(bytes.subarray(8 * first), 0);
    Atomics.store(c, FrameRing.written, (written + frames) % this.span);
    return true;
  }

  // The reader: leaves out what was queued before a gap the writer left since the last call.
  // True when the writer left one.
  leaveOutBeforeGap() {
    const c = this.control;
    const gaps = Atomics.load(c, FrameRing.gaps);
    if (gaps === this.seenGaps) return false;
    this.seenGaps = gaps;
    const stale = this.distance(this.taken, Atomics.load(c, FrameRing.resumeAt));
    if (stale <= this.available()) this.release(stale);
    return true;
  }

  available() {
    return this.distance(this.taken, Atomics.load(this.control, FrameRing.written));
  }

  firstSlot() {
    return this.slotOf(this.taken);
  }

  release(frames) {
    this.taken = (this.taken + frames) % this.span;
    Atomics.store(this.control, FrameRing.taken, this.taken);
  }
}

FrameRing.written = 0;
FrameRing.taken = 1;
FrameRing.resumeAt = 2;
FrameRing.gaps = 3;

// Whole numbers one thread publishes for another to read now and then (the worklet's report, the
// reader's frame count), through shared memory. Each is kept as two 32-bit words, so counts go
// past 2^31; a sequence number, odd while a set is being written, lets the reader retry a set it
// caught half written. The writer never waits; the reader gives up after a few tries and keeps
// the last whole set it read.
class SharedCounters {
  static allocate(count) {
    return new SharedArrayBuffer(4 * (1 + 2 * count));
  }

  constructor(buffer) {
    this.words = new Int32Array(buffer);
    this.count = (this.words.length - 1) >> 1;
    this.last = new Array(this.count).fill(0);
  }

  publish(values) {
    const words = this.words;
    Atomics.add(words, 0, 1);
    for (let i = 0; i < this.count; i++) {
      const value = Math.round(values[i]);
      const high = Math.floor(value / SharedCounters.split);
      Atomics.store(words, 1 + 2 * i, high);
      Atomics.store(words, 2 + 2 * i, value - high * SharedCounters.split);
    }
    Atomics.add(words, 0, 1);
  }

  read() {
    const words = this.words;
    for (let attempt = 0; attempt < 100; attempt++) {
      const sequence = Atomics.load(words, 0);
      if ((sequence & 1) !== 0) continue;
      const values = new Array(this.count);
      for (let i = 0; i < this.count; i++) {
        values[i] = Atomics.load(words, 1 + 2 * i) * SharedCounters.split + Atomics.load(words, 2 + 2 * i);
      }
      if (Atomics.load(words, 0) === sequence) {
        this.last = values;
        break;
      }
    }
    return this.last;
  }
}

SharedCounters.split = 2 ** 31;

// Reads the stream for ever, from the page or from its worker: checks each stream's header, hands
// its frames on whole (a read may end in the middle of one), and after every end or failure waits
// and asks again. `begin(rate, token)` is called once a stream's header is read and resolves to
// the function that takes its frames (a Uint8Array of whole frames), or fails to end that stream;
// `ended(failure)` follows every stream, with what failed or ''. The token is the one the server
// gave the stream, which the page's reports carry (null from a server that gives none).
//
// Each request carries the page's claim (StreamReader.claims, weakest first): the server lets the
// page that plays keep the stream against an equal or weaker claim. The newcomer waits: the
// server holds its request open and answers it with the stream once the stream is free, or
// refuses it with a 409 that says when to ask again (X-Lumo-Retry-Ms; a server that does not say
// means about 3 s). That page is not failing, only waiting. A claim that rises (its source put on
// air in OBS) asks again at once; a request still waiting with the old claim is given up for one
// with the new, whichever way the claim moved.
class StreamReader {
  constructor(begin, ended, claim = 'tab', waiting = () => {}) {
    this.begin = begin;
    this.ended = ended;
    this.waiting = waiting;
    this.claim = claim;
    this.wake = null;
    this.asking = null; // the request waiting for its answer
    this.askAgain = false;
    this.refusalRetryMs = StreamReader.takenRetryMs;
  }

  // A request still waiting asks again with the new claim, whichever way it moved: a page held
  // as on air that has left the air must not take the stream ahead of the one that is on air.
  setClaim(claim) {
    const rises = StreamReader.claims.indexOf(claim) > StreamReader.claims.indexOf(this.claim);
    const changed = claim !== this.claim;
    this.claim = claim;
    if (rises && this.wake) this.wake();
    if (changed && this.asking) {
      this.askAgain = true;
      this.asking.abort();
    }
  }

  async run() {
    for (;;) {
      let failure = '';
      try {
        await this.readStream();
      } catch (e) {
        if (this.askAgain) {
          this.askAgain = false;
          continue;
        }
        failure = String((e && e.message) || e);
      }
      this.ended(failure);
      await this.pause(failure === StreamReader.taken ? this.refusalRetryMs : StreamReader.retryMs);
    }
  }

  pause(ms) {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      this.wake = () => {
        clearTimeout(timer);
        resolve();
      };
    }).finally(() => { this.wake = null; });
  }

  // "X-Lumo-Page: 2" tells the server that this page may be held, and that its reports come from
  // where its audio flows; an older server ignores it.
  async readStream() {
    const asking = new AbortController();
    this.asking = asking;
    // A server answers at once unless it holds the request for another page's stream.
    const held = setTimeout(() => this.waiting(), StreamReader.heldAfterMs);
    let response;
    try {
      response = await fetch('/obs-stream?page=' + this.claim,
        { cache: 'no-store', headers: { 'X-Lumo-Page': '2' }, signal: asking.signal });
    } finally {
      clearTimeout(held);
      this.asking = null;
    }
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      if (response.status === 409) this.refusalRetryMs = StreamReader.retryOf(response);
      throw new Error(response.status === 409 ? StreamReader.taken : 'status ' + response.status);
    }
    const token = StreamReader.tokenOf(response);
    const reader = response.body.getReader();
    try {
      await this.readFrames(reader, token);
    } finally {
      // Whatever ended the stream, its connection goes: a server that holds it open would
      // otherwise keep one of the browser's few connections to it for ever.
      reader.cancel().catch(() => {});
    }
  }

  // When a refused page asks again: as the server says, never sooner than retryAtLeastMs.
  static retryOf(response) {
    const said = response.headers.get('X-Lumo-Retry-Ms');
    if (said === null || !/^\d{1,6}$/.test(said)) return StreamReader.takenRetryMs;
    return Math.max(StreamReader.retryAtLeastMs, Number(said));
  }

  // Anything but the 16 hex digits the server writes is no token: a report carrying it could
  // only be refused.
  static tokenOf(response) {
    const token = response.headers.get('X-Lumo-Stream');
    return token !== null && /^[0-9a-f]{16}$/.test(token) ? token : null;
  }

  async readFrames(reader, token = null) {
    let pending = StreamReader.noBytes;
    let deliver = null;

    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      let bytes = value;
      if (pending.length > 0) {
        bytes = new Uint8Array(pending.length + value.length);
        bytes.set(pending, 0);
        bytes.set(value, pending.length);
      }

      if (!deliver) {
        if (bytes.length < 16) {
          pending = bytes;
          continue;
        }
        if (bytes[0] !== 0x4d || bytes[1] !== 0x58 || bytes[2] !== 0x4c || bytes[3] !== 0x31) {
          throw new Error('format inattendu');
        }
        const rate = new DataView(bytes.buffer, bytes.byteOffset, 16).getUint32(4, true);
        bytes = bytes.subarray(16);
        deliver = await this.begin(rate, token);
      }

      // The leftover is kept first: delivering may hand the bytes' buffer over.
      const usable = bytes.length - (bytes.length % 8);
      pending = usable < bytes.length ? bytes.slice(usable) : StreamReader.noBytes;
      if (usable > 0) deliver(usable === bytes.length ? bytes : bytes.subarray(0, usable));
    }
  }
}

StreamReader.retryMs = 1000;
StreamReader.takenRetryMs = 3000;
StreamReader.retryAtLeastMs = 100;
StreamReader.heldAfterMs = 300;
StreamReader.claims = ['tab', 'obs', 'onair'];
// The failures the page tells apart: another page plays the mix, and its own audio graph failed.
StreamReader.taken = 'another page plays';
StreamReader.noGraph = 'no audio graph';
StreamReader.noBytes = new Uint8Array(0);

// While a page holds a stream it tells its server how the playing goes, at once and then about
// once a second: the plug-in's window can then say whether OBS hears the mix, and how late, with
// no look at the page. The reports go from where the audio flows (the worker that reads the
// stream, when there is one), so a page whose main thread is busy while its worklet plays still
// reports, and a page that reports no more takes no audio: the server then lets a waiting page
// take its place. One request a second and nothing per chunk; one at a time, since a report
// still unanswered a second later is given up for the next: a server that never answers cannot
// take up the browser's few connections to it. `facts()` gives what the report says; a change of
// the air is reported at once (sendNow), so that a source leaving the air hands the stream over.
class PlaybackReports {
  constructor(facts) {
    this.facts = facts;
    this.token = null;
    this.timer = 0;
    this.pending = null;
  }

  // A server that gave its stream no token takes no reports.
  hold(token) {
    this.release();
    if (!token) return;
    this.token = token;
    this.send();
    this.timer = setInterval(() => this.send(), PlaybackReports.everyMs);
  }

  release() {
    this.token = null;
    clearInterval(this.timer);
    this.pending?.abort();
    this.pending = null;
  }

  sendNow() {
    if (this.token) this.send();
  }

  // Nothing follows from the answer: a refused token (409) belongs to a stream about to end.
  send() {
    this.pending?.abort();
    const request = new AbortController();
    this.pending = request;
    fetch('/obs-report?' + PlaybackReports.query(this.token, this.facts()), { cache: 'no-store', signal: request.signal })
      .then((response) => response.body?.cancel())
      .catch(() => {})
      .finally(() => { if (this.pending === request) this.pending = null; });
  }

  // Whole numbers and a few words, in the order the server reads them: it refuses anything else.
  // A context state this page does not know of (a newer browser's) is no playing either.
  static query(token, f) {
    const whole = (value) => Math.max(0, Math.round(value || 0));
    const context = PlaybackReports.contextStates.includes(f.context) ? f.context : 'suspended';
    return 'stream=' + token
      + '&played=' + whole(f.played)
      + '&underruns=' + whole(f.underruns)
      + '&skips=' + whole(f.skips)
      + '&reserve=' + whole(f.queued * 1000)
      + '&ppm=' + (Math.round(f.ppm || 0) || 0) // never "-0"
      + '&delay=' + (f.delay ?? 0)
      + '&context=' + context
      + '&rate=' + whole(f.rate)
      + '&path=' + f.path
      + '&onair=' + f.onAir;
  }

  // How late the plug-in's audio leaves the browser, on average, in whole milliseconds: its wait
  // in the server, the worklet's reserve (`queued`, seconds), then the way out (`out`, seconds).
  static delayMs(queued, out) {
    return Math.round((queued + out) * 1000 + PlaybackReports.serverWaitMs);
  }
}

PlaybackReports.everyMs = 1000;
PlaybackReports.contextStates = ['running', 'suspended', 'closed', 'interrupted'];
// The server forwards the plug-in's audio every 15 ms: audio waits there half of that on average,
// and about half a millisecond more on its way to the page.
PlaybackReports.serverWaitMs = 8;

// Outside an AudioWorklet (the page, its worker, tests) the worklet's class is still defined, on
// a stand-in base: the page reads its report's layout from it.
const WorkletProcessor = typeof AudioWorkletProcessor === 'function' ? AudioWorkletProcessor : class {};

class MixFeed extends WorkletProcessor {
  constructor(options) {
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
    this.readySince = -1;
    this.avg = 0;
    this.level = 0;
    this.drift = 0;
    this.correcting = false;
    this.clock = new ArrivalClock(sampleRate);
    this.arrived = false;
    this.quantaSinceArrival = 0;
    this.lastWall = NaN;
    this.catchingUp = false;
    this.stallCut = false;
    this.paceWall = 0;
    this.paceTime = 0;
    this.stats = { underruns: 0, drops: 0, ppm: 0, received: 0, trimmed: 0, played: 0 };
    this.lastReport = 0;
    this.quantum = 128;
    this.H = 24;
    this.P = 512;
    this.table = MixFeed.buildTable(this.H, this.P);
    this.reportValues = new Float64Array(MixFeed.report.length);
    const shared = options?.processorOptions;
    if (shared?.ring) {
      this.ring = new FrameRing(shared.ring);
      this.counters = new SharedCounters(shared.counters);
    } else {
      this.ring = null;
      this.counters = null;
      this.port.onmessage = (e) => this.push(e.data);
    }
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

  // A chunk posted by the page.
  push(chunk) {
    const frames = chunk.length >> 1;
    this.receive(chunk, 0, frames, frames);
  }

  // What the reader put in the shared ring since the last render quantum, as one arrival. After a
  // gap the reader left (this worklet had stopped rendering), what is queued here is older still.
  takeFromRing() {
    const ring = this.ring;
    if (ring.leaveOutBeforeGap()) {
      this.skip(this.count);
      if (!this.inStall()) this.stats.drops++;
      this.clock.restart();
    }
    const frames = ring.available();
    if (frames === 0) return;
    this.receive(ring.floats, ring.firstSlot(), frames, ring.capacity);
    ring.release(frames);
  }

  // `frames` interleaved frames of `source` from frame `first` on, wrapping at `sourceFrames`.
  receive(source, first, frames, sourceFrames) {
    if (frames > this.cap / 2) {
      this.clock.restart();
      return;
    }
    this.arrived = true;
    this.stats.received += frames;
    const excess = this.count + frames - (this.cap - 2 * this.H);
    if (excess > 0) {
      this.skip(excess);
      if (!this.inStall()) this.stats.drops++;
      this.clock.restart();
    }
    let w = this.w;
    let s = first;
    for (let i = 0; i < frames; i++) {
      this.buf[2 * w] = source[2 * s];
      this.buf[2 * w + 1] = source[2 * s + 1];
      if (++w === this.cap) w = 0;
      if (++s === sourceFrames) s = 0;
    }
    this.w = w;
    this.count += frames;
  }

  // An outage loses the frames it held, and a burst pattern that starts or ends moves how late
  // the frames arrive on average: either would pass for a drift, so the drift's measurement
  // starts again.
  noteArrival(now) {
    if (this.gaps.arrivals > 0 && now - this.gaps.last > ArrivalGaps.outage) this.clock.restart();
    this.gaps.note(now);
    const gap = this.gaps.pattern();
    const target = Math.max(this.baseTarget, Math.round(sampleRate * (gap / 2 + 0.04)));
    if (target !== this.target) this.clock.restart();
    this.target = target;
    this.startLevel = Math.max(this.baseTarget, Math.round(sampleRate * (gap + 0.04)));
  }

  skip(n) {
    this.r = (this.r + n) % this.cap;
    this.count -= n;
  }

  // What the page shows: `queued` is the part of the delay the worklet adds, the smoothed reserve
  // while playing. The reserve is read as each quantum starts, still holding the frames that
  // quantum plays: on average half a quantum more than it holds. Through the shared counters in
  // frames, in a message in seconds. What a stall of the page held back beyond the start level is
  // not shown: it is left out as playing resumes.
  report() {
    if (currentTime - this.lastReport < 0.5) return;
    this.lastReport = currentTime;
    const waiting = this.stallCut ? Math.min(this.count, this.startLevel + this.H) : this.count;
    const queued = Math.max(0, (this.started ? this.avg : waiting) - this.quantum / 2);
    if (this.counters) {
      const values = this.reportValues;
      values[0] = this.count;
      values[1] = this.stats.underruns;
      values[2] = this.stats.drops;
      values[3] = this.stats.ppm;
      values[4] = this.stats.received;
      values[5] = queued;
      values[6] = this.stats.played;
      this.counters.publish(values);
      return;
    }
    this.port.postMessage({
      fill: this.count / sampleRate,
      underruns: this.stats.underruns,
      drops: this.stats.drops,
      ppm: this.stats.ppm,
      received: this.stats.received,
      queued: queued / sampleRate,
      played: this.stats.played,
    });
  }

  // The speed: the drift measured, and what the reserve's error asks on top of it. An error past
  // 2 ms is corrected back to within half a millisecond, then left alone: within that the
  // jitter of arrivals moves nothing, and without a drift the speed is exactly 1, the exact copy.
  speedRequest(errorMs) {
    const size = Math.abs(errorMs);
    if (size > MixFeed.deadZoneMs) this.correcting = true;
    else if (size < MixFeed.settledMs) this.correcting = false;
    const correction = this.correcting ? errorMs * MixFeed.correctionPerMs : 0;
    return MixFeed.withinCap(this.drift + correction);
  }

  static withinCap(ppm) {
    return Math.max(-MixFeed.maxPpm, Math.min(MixFeed.maxPpm, ppm));
  }

  process(inputs, outputs) {
    this.followPace(Date.now());
    if (this.ring) this.takeFromRing();
    // Frames count as arriving at the first quantum that can play them, whichever way they came:
    // a message handled between two quanta sees the clock of the one before.
    if (this.arrived && !this.catchingUp) this.noteArrival(currentTime);
    this.quantaSinceArrival = this.arrived ? 0 : this.quantaSinceArrival + 1;
    this.arrived = false;
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const n = left.length;
    this.quantum = n;

    // What the device renders to catch up on a stall of the page is late already and goes
    // unheard: the reserve is kept for when it plays again.
    if (this.catchingUp) {
      left.fill(0);
      right.fill(0);
      this.report();
      return true;
    }
    this.measureDrift(n);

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
    this.trimSilence(n);
    this.followReserve(n);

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
    this.stats.played += n;

    this.report();
    return true;
  }

  // A stall of the page (OBS busy or minimised stops its whole renderer for hundreds of ms: this
  // worklet and the stream's reader alike) shows on the wall clock only: the context's stops with
  // the page, and then, on a device that catches up, runs hundreds of ms ahead in a few ms. The
  // device asks for a buffer of 10 to 21 ms at a time, four to eight quanta back to back, and on a
  // busy machine a call comes tens of ms late: a gap of 100 ms between two quanta is none of that.
  // One Date.now() a quantum. A system clock set back starts the reckoning again; one set forward
  // passes for a stall, once.
  followPace(wall) {
    if (wall - this.lastWall > MixFeed.stallMs) this.beginStall(wall);
    this.lastWall = wall;
    if (!this.catchingUp) return;
    // The catch-up goes on while the context's clock gets more than 50 ms ahead of the wall's (a
    // buffer rendered at once, and a late call's next one, stay within that); it is over once the
    // two have kept pace for 60 ms. A device that does not catch up is over 60 ms after the stall.
    const lead = (currentTime - this.paceTime) * 1000 - (wall - this.paceWall);
    if (lead > MixFeed.catchUpLeadMs || wall < this.paceWall) {
      this.paceWall = wall;
      this.paceTime = currentTime;
    } else if (wall - this.paceWall >= MixFeed.catchUpOverMs) {
      this.catchingUp = false;
      this.gaps.startAfresh();
      this.clock.restart();
    }
  }

  // The stall is the one cut, counted as the underrun it is: the device played nothing meanwhile.
  // Playing resumes as after any underrun, the start level behind the newest frame.
  beginStall(wall) {
    if (this.started) this.stats.underruns++;
    this.started = false;
    this.readySince = -1;
    this.catchingUp = true;
    this.stallCut = true;
    this.paceWall = wall;
    this.paceTime = currentTime;
    this.lastWall = wall;
  }

  // Whatever the reader's ring or the overflow leave out from a stall until playing resumes is
  // part of its cut. The held-back frames may reach this worklet before its first quantum after
  // the stall does: the wall clock tells then.
  inStall() {
    const wall = Date.now();
    if (!this.stallCut && wall - this.lastWall > MixFeed.stallMs) this.beginStall(wall);
    return this.stallCut;
  }

  // Playing starts once the start level is queued, and a few milliseconds more: what a stall held
  // back (or what piled up while the page built its audio graph) comes in several writes, and the
  // last of them must be in before the surplus is left out, or it would be played late.
  readyToPlay() {
    if (this.count < this.startLevel + this.H) {
      this.readySince = -1;
      return false;
    }
    if (this.readySince < 0) this.readySince = currentTime;
    return currentTime - this.readySince >= MixFeed.resumeSettle;
  }

  // Whatever is queued beyond the start level is left out rather than played late: after an
  // underrun the audio is already cut there, and at the very start nothing has played yet. It is
  // part of that underrun, not a drop of its own. For the same reason playing starts as the exact
  // copy: a speed the reserve asked for as it ran out means nothing after the silence.
  // The averages start where the reserve's average is headed, not where it swings at the start.
  startPlaying() {
    this.started = true;
    const swing = this.startSwing();
    const surplus = this.count - (this.startLevel + this.H + swing);
    if (surplus > 0) this.skip(surplus);
    this.ratio = 1;
    this.frac = 0;
    this.avg = this.count - swing - (this.startLevel - this.target);
    this.level = this.avg;
    this.clock.restart();
    this.stallCut = false;
  }

  // Without a burst pattern the start level is where the reserve's average should start, but the
  // reserve swings: an arrival tops it up, then it falls by the gap between two arrivals until the
  // next. Playing starts a little after an arrival, so what is kept is the start level plus what
  // it will fall before the next arrival, less half the swing: the average, not the top, starts
  // on the target, with no correction to make and the copy exact. A burst pattern's start level
  // holds its swing already; arrivals that have stopped coming (a stall, a start on what piled
  // up) have no pace to go by, nor has a gap over 40 ms.
  startSwing() {
    if (this.startLevel !== this.baseTarget) return 0;
    const pace = Math.min(this.gaps.lastGap, MixFeed.paceAtMostSeconds) * sampleRate;
    const waited = this.quantaSinceArrival * this.quantum;
    if (waited >= pace) return 0;
    return Math.round(pace / 2 - this.quantum / 2 - waited);
  }

  // A backlog far above the target (a burst, or the browser froze) is cut down to the target.
  // The level that triggers it is four times the target, but when the target comes down (a
  // burst pattern has ended) it follows the reserve down instead of falling at once, so the
  // reserve that pattern built is left out of silences or brought down by the speed, not cut.
  cutBacklog() {
    const floor = 4 * this.target;
    this.cutLevel = Math.max(floor, Math.min(this.cutLevel, this.avg + floor));
    if (this.count > this.cutLevel) {
      this.skip(this.count - this.target);
      this.stats.drops++;
      this.avg = this.count;
      this.level = this.count;
      this.clock.restart();
    }
  }

  // What a burst pattern left above the target once it has ended is left out where the mix is
  // silent: the speed alone would take minutes to bring it down (1 ms a second at the cap). Only
  // frames below -60 dBFS go, and only where the silence lasts 5 ms past the junction, which then
  // joins two near-silences: a pause comes out shorter, and no sound is lost. While bursts still
  // come the reserve swings by what they hold, and its top is no excess; an excess under 10 ms
  // (where playing started in the chunks' swing, a drift not yet measured) is the speed's.
  trimSilence(n) {
    if (this.target !== this.baseTarget) return;
    const excess = Math.floor(this.level - this.quantum / 2 - this.target);
    if (excess < sampleRate * MixFeed.trimAboveSeconds) return;
    const guard = Math.round(sampleRate * MixFeed.trimGuardSeconds) + n + this.H;
    const quiet = this.quietAhead(Math.min(excess + guard, this.count - this.H));
    const trim = Math.min(excess, quiet - guard);
    if (trim < sampleRate * MixFeed.trimLeastSeconds) return;
    this.skip(trim);
    this.avg -= trim;
    this.level -= trim;
    this.stats.trimmed += trim;
  }

  // How many of the next frames (up to `limit`) are below -60 dBFS on both channels.
  quietAhead(limit) {
    const { buf, cap } = this;
    const floor = MixFeed.silence;
    let r = this.r;
    for (let i = 0; i < limit; i++) {
      if (Math.abs(buf[2 * r]) >= floor || Math.abs(buf[2 * r + 1]) >= floor) return i;
      if (++r === cap) r = 0;
    }
    return limit;
  }

  // The speed holds the smoothed reserve at its target whatever the drift between the two
  // clocks: it plays at the drift measured, so a steady drift leaves no steady error, and the
  // reserve's error corrects only what remains. The error is read on a slow average (2.5 s),
  // which a single late arrival hardly moves. The speed moves gradually, 1000 ppm at most:
  // 1.7 cents, below what an ear tells apart even as a vibrato.
  followReserve(n) {
    this.avg += (this.count - this.avg) * 0.01;
    this.level += (this.count - this.level) * n / (sampleRate * MixFeed.levelSeconds);
    const request = this.speedRequest(this.errorMs(this.level));
    this.ratio += (1 + request * 0.000001 - this.ratio) * 0.02;
    if (Math.abs(this.ratio - 1) < 0.000000001 && request === 0) this.ratio = 1;
    this.stats.ppm = Math.round((this.ratio - 1) * 1000000);
  }

  // How far an average of the reserve is off its target, as the page shows it: the reserve is
  // read as each quantum starts, still holding the frames that quantum plays.
  errorMs(reserve) {
    return (reserve - this.quantum / 2 - this.target) / sampleRate * 1000;
  }

  // Once a second, the drift follows the measurement, by 100 ppm a second at most. A measured
  // drift of a few ppm is the measurement's own noise as much as a drift: it counts as none, and
  // the error's correction takes care of a real one that small.
  measureDrift(n) {
    if (!this.clock.note(this.stats.received, currentTime, n / sampleRate)) return;
    const measured = this.clock.drift();
    if (Number.isNaN(measured)) return;
    const wanted = Math.abs(measured) < MixFeed.noDriftBelowPpm ? 0 : MixFeed.withinCap(measured);
    this.drift += Math.max(-MixFeed.driftStepPpm, Math.min(MixFeed.driftStepPpm, wanted - this.drift));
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
// Wall-clock ms: a gap between two quanta that is a stall of the page; how far the context's clock
// may run ahead of the wall's, and for how long the two must keep pace, for a catch-up to be over.
MixFeed.stallMs = 100;
MixFeed.catchUpLeadMs = 50;
MixFeed.catchUpOverMs = 60;
MixFeed.paceAtMostSeconds = 0.04;
MixFeed.maxPpm = 1000;
MixFeed.deadZoneMs = 2;
MixFeed.settledMs = 0.5;
MixFeed.correctionPerMs = 200;
MixFeed.levelSeconds = 2.5;
MixFeed.noDriftBelowPpm = 10;
MixFeed.driftStepPpm = 100;
// -60 dBFS.
MixFeed.silence = 0.001;
MixFeed.trimAboveSeconds = 0.01;
MixFeed.trimLeastSeconds = 0.005;
MixFeed.trimGuardSeconds = 0.005;
// The shared counters' order; `fill` and `queued` in frames. `played` counts the frames that went
// out, neither the silence of an underrun nor what was left out: the frames received less those
// queued would count every frame left out as played.
MixFeed.report = ['fill', 'underruns', 'drops', 'ppm', 'received', 'queued', 'played'];

// The page's reader, when the page is cross-origin isolated: the stream's frames go into the ring
// of the page's current audio graph, and the reports of its playing go from here. The page
// answers each stream's rate (and token) with that ring and the worklet's counters (built again
// for a new rate) or with null when it could not build the graph; these two messages per stream,
// one when it ends, the page's claim when it changes and what the reports say of the page's
// audio context and the air (at each change and once a second) are all that crosses.
function readIntoSharedRing() {
  let graphAnswer = null;
  let reader = null;
  let worklet = null; // the worklet's counters, while a stream plays into its ring
  let page = { context: 'closed', rate: 0, out: 0, onAir: 'unknown' };
  const reports = new PlaybackReports(() => {
    const values = worklet ? worklet.read() : [];
    const of = (name) => values[MixFeed.report.indexOf(name)] || 0;
    const rate = page.rate || 1;
    const queued = of('queued') / rate;
    return {
      played: of('played'), underruns: of('underruns'), skips: of('drops'), queued, ppm: of('ppm'),
      delay: of('received') > 0 ? PlaybackReports.delayMs(queued, page.out) : 0,
      context: page.context, rate: page.rate, path: 'ring', onAir: page.onAir,
    };
  });
  self.onmessage = ({ data }) => {
    if (data.type === 'graph') {
      graphAnswer(data.shared);
      return;
    }
    if (data.type === 'claim') {
      reader?.setClaim(data.claim);
      return;
    }
    if (data.type === 'page') {
      const airChanged = data.facts.onAir !== page.onAir;
      page = data.facts;
      if (airChanged) reports.sendNow();
      return;
    }
    if (data.type !== 'read') return;
    const counters = new SharedCounters(data.counters);
    // A worker made again after a failure counts on from its predecessor: the page shows one
    // count, and tells by it whether any audio went through since.
    const frames = [counters.read()[0]];
    const begin = async (rate, token) => {
      const shared = await new Promise((resolve) => {
        graphAnswer = resolve;
        self.postMessage({ type: 'stream', rate, token });
      });
      if (!shared) throw new Error(StreamReader.noGraph);
      const ring = new FrameRing(shared.ring);
      worklet = new SharedCounters(shared.counters);
      reports.hold(token);
      return (bytes) => {
        ring.write(bytes);
        frames[0] += bytes.length >> 3;
        counters.publish(frames);
      };
    };
    const ended = (failure) => {
      reports.release();
      worklet = null;
      self.postMessage({ type: 'ended', failure });
    };
    reader = new StreamReader(begin, ended, data.claim, () => self.postMessage({ type: 'waiting' }));
    reader.run();
  };
}

if (typeof registerProcessor === 'function') registerProcessor('mix-feed', MixFeed);
if (typeof DedicatedWorkerGlobalScope === 'function' && self instanceof DedicatedWorkerGlobalScope) readIntoSharedRing();
