// The Windows x86-64 bundle, cross-built with mingw-w64, loaded under Wine by the Windows build
// of the test host through the VST3 interface; its server is reached from Linux over 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { readFileSync, writeFileSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import http from 'node:http';
import { promisify } from 'node:util';

const wine = process.env.LUMO_WINE;
const host = process.env.LUMO_WINDOWS_HOST;
const bundle = process.env.LUMO_WINDOWS_BUNDLE;
const obsPage = readFileSync(new URL('../../src/resources/obs.html', import.meta.url));
const feedScript = readFileSync(new URL('../../src/resources/feed.js', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs one lumo-host command under Wine; the user's locale is Wine's LANG. */
async function hostCommand(args, { lang = 'en_US.UTF-8' } = {}) {
  const env = { ...process.env, LANG: lang, LC_ALL: lang };
  delete env.LUMO_LANG;
  const { stdout } = await promisify(execFile)(wine, [host, ...args], { env, maxBuffer: 1 << 24 });
  return JSON.parse(stdout);
}

/** The Linux path of the Windows user's roaming application-data folder (%APPDATA%). */
async function roamingFolder() {
  const run = async (...args) => (await promisify(execFile)(wine, args)).stdout.trim();
  return run('winepath.exe', '-u', await run('cmd.exe', '/c', 'echo %APPDATA%'));
}

test('identity, buses and parameters, in English and, from a French Windows locale, in French', async () => {
  const info = await hostCommand(['info', bundle]);
  assert.deepEqual(
    { name: info.name, vendor: info.vendor, version: info.version, category: info.category, midi: [info.acceptsMidi, info.producesMidi] },
    { name: 'LUMO', vendor: 'Quillon', version: '1.0.2', category: 'Fx|Tools', midi: [true, true] });
  assert.deepEqual(info.buses.map((b) => [b.name, b.direction, b.channels, b.enabled]), [
    ['Input', 'input', 'Stereo', true],
    ['Talkback', 'input', 'Mono', false],
    ['Output', 'output', 'Stereo', true],
  ]);
  assert.deepEqual(info.parameters.map((p) => [p.name, p.defaultText]), [
    ['Program', '0.0 dB'], ['Talkback mic', '0.0 dB'], ['Dim while talking', '-15.0 dB'], ['Talkback', 'Off'],
    ['Master', '0.0 dB'], ['Mute', 'Off'], ['Bypass', 'Off'],
  ]);
  assert.deepEqual(info.parameters[4].textsAtQuarters, ['-∞', '-28.0 dB', '-12.8 dB', '0.0 dB', '+10.0 dB']);

  const french = await hostCommand(['info', bundle], { lang: 'fr_FR.UTF-8' });
  assert.deepEqual(french.parameters[2].textsAtQuarters, ['-∞', '-45,0 dB', '-30,0 dB', '-15,0 dB', '0,0 dB']);
});

test('the host output equals its input, bit for bit, at several block sizes', async () => {
  for (const block of [1, 256, 4096]) {
    const report = await hostCommand(['process', bundle, '--block', String(block), '--seconds', block === 1 ? '0.1' : '2']);
    assert.equal(report.passThrough, true, `block ${block}: ${JSON.stringify(report)}`);
    assert.ok(report.blocks > 0);
  }
});

test('a saved state brings every parameter back, talkback off', async () => {
  const report = await hostCommand(['state-roundtrip', bundle]);
  assert.equal(report.restored, true, JSON.stringify(report));
  assert.ok(report.bytes > 0);
});

test('its editor is created through the VST3 interface at 520 x 760 (Wine cannot draw it)', async () => {
  const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  const { stdout } = await promisify(execFile)(wine, [host, 'editor', bundle, '--seconds', '1'], { env });
  assert.match(stdout, /Editor open: 520 x 760/);
});

test('its settings file lives in the roaming application-data folder: a damaged one there is set aside', async () => {
  const folder = `${await roamingFolder()}/Quillon`;
  mkdirSync(folder, { recursive: true });
  rmSync(`${folder}/LUMO.settings.damaged`, { force: true });
  const damaged = Buffer.from([0x3c, 0x61, 0x3e, 0xc3, 0x28, 0xff, 0x3c, 0x2f, 0x61, 0x3e]); // <a>, bad UTF-8, </a>
  writeFileSync(`${folder}/LUMO.settings`, damaged);

  await hostCommand(['info', bundle]);
  assert.ok(existsSync(`${folder}/LUMO.settings.damaged`), 'the damaged file was moved aside');
  assert.ok(readFileSync(`${folder}/LUMO.settings.damaged`).equals(damaged));
});

/** GET from Linux; resolves with the status, the headers and the first `limit` bytes of the body. */
function get(url, limit = Infinity) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, (response) => {
      const chunks = [];
      let length = 0;
      const finish = () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) });
      response.on('data', (chunk) => {
        chunks.push(chunk);
        length += chunk.length;
        if (length >= limit) { request.destroy(); finish(); }
      });
      response.on('end', finish);
      response.on('error', () => {});
    });
    request.on('error', reject);
    request.setTimeout(10000, () => request.destroy(new Error(`no answer from ${url}`)));
  });
}

test('playing under Wine, it serves the OBS page and the stream to Linux over 127.0.0.1', async () => {
  const child = spawn(wine, [host, 'play', bundle, '--test-signal', 'ramp', '--seconds', '20'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  try {
    for (let waited = 0; waited < 30000 && !output.includes('OBS address: '); waited += 100) await sleep(100);
    const address = output.match(/OBS address: (\S+)/);
    assert.ok(address, output);
    const url = address[1];
    assert.match(url, /^http:\/\/127\.0\.0\.1:471\d\d\/obs$/);

    const page = await get(url);
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.ok(page.body.equals(obsPage), 'the page is the embedded obs.html, byte for byte');
    // The page and its script ask to be cross-origin isolated: the page's worker and worklet share memory.
    const script = await get(url.replace('/obs', '/feed.js'));
    assert.ok(script.body.equals(feedScript), 'the script is the embedded feed.js, byte for byte');
    for (const answer of [page, script]) {
      assert.equal(answer.headers['cross-origin-opener-policy'], 'same-origin');
      assert.equal(answer.headers['cross-origin-embedder-policy'], 'require-corp');
      assert.equal(answer.headers['cross-origin-resource-policy'], 'same-origin');
    }

    // Two seconds of the index ramp (left = n / 2^23, right = 0.5 - left), every frame in order.
    const frames = 2 * 48000;
    const stream = await get(url.replace('/obs', '/obs-stream'), 16 + 8 * frames);
    assert.equal(stream.status, 200);
    const bytes = stream.body;
    assert.equal(bytes.subarray(0, 4).toString('latin1'), 'MXL1');
    assert.equal(bytes.readUInt32LE(4), 48000);
    assert.equal(bytes.readUInt32LE(8), 2);
    const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset + 16, bytes.byteOffset + 16 + 8 * frames));
    let outOfOrder = 0;
    for (let i = 1; i < frames; i++) {
      const step = (samples[2 * i] - samples[2 * i - 2]) * 8388608;
      if (step !== 1 && step !== -(4194304 - 1)) outOfOrder++;
      if (samples[2 * i + 1] !== 0.5 - samples[2 * i]) outOfOrder++;
    }
    assert.equal(outOfOrder, 0, 'the stream carries the test signal, frame after frame');
  } finally {
    child.kill('SIGKILL');
  }
});
