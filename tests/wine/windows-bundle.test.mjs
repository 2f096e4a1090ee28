// The Windows x86-64 bundle, cross-built with mingw-w64, loaded under Wine by the Windows build
// of the test host through the VST3 interface; its server is reached from Linux over 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { readFileSync, writeFileSync, mkdirSync, rmSync, existsSync, readdirSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { promisify } from 'node:util';

const wine = process.env.LUMO_WINE;
const host = process.env.LUMO_WINDOWS_HOST;
const bundle = process.env.LUMO_WINDOWS_BUNDLE;
const settingsWriter = process.env.LUMO_WINDOWS_SETTINGS_WRITER;
const obsPage = readFileSync(new URL('../../src/resources/obs.html', import.meta.url));
const feedScript = readFileSync(new URL('../../src/resources/feed.js', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The environment of a lumo-host run under Wine: the user's locale is Wine's LANG. */
function hostEnvironment(lang = 'en_US.UTF-8') {
  const env = { ...process.env, LANG: lang, LC_ALL: lang };
  delete env.LUMO_LANG;
  return env;
}

/** Runs one lumo-host command under Wine. */
async function hostCommand(args, { lang = 'en_US.UTF-8' } = {}) {
  const { stdout } = await promisify(execFile)(wine, [host, ...args], { env: hostEnvironment(lang), maxBuffer: 1 << 24 });
  return JSON.parse(stdout);
}

/** Runs one lumo-host command under Wine that may fail; resolves with its exit code and output. */
function hostRun(args) {
  return new Promise((resolve) => {
    execFile(wine, [host, ...args], { env: hostEnvironment(), maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
}

/** A lumo-host command under Wine that keeps running: its output comes line by line. */
function startHost(args) {
  const child = spawn(wine, [host, ...args], { env: hostEnvironment(), stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let partial = '';
  let output = '';
  child.stdout.on('data', (d) => {
    output += d;
    partial += d;
    const complete = partial.split('\n');
    partial = complete.pop();
    lines.push(...complete.map((line) => line.trim()));
  });
  child.stderr.on('data', (d) => { output += d; });
  return {
    output: () => output,
    send: (line) => child.stdin.write(line + '\n'),
    /** The next line that matches, waiting up to 30 s for it; the lines before it are passed. */
    async nextLine(pattern) {
      for (let waited = 0; waited < 30000; waited += 50) {
        const index = lines.findIndex((line) => pattern.test(line));
        if (index >= 0) return lines.splice(0, index + 1).pop();
        await sleep(50);
      }
      throw new Error(`no line matching ${pattern} in:\n${output}`);
    },
    stop: () => child.kill('SIGKILL'),
  };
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

test('its editor is created through the VST3 interface at 520 x 760, even without a display', async () => {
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

/** Writes settings through LUMO's own Windows code (one save for each KEY=VALUE). */
async function writeSettings(...pairs) {
  const { stdout } = await promisify(execFile)(wine, [settingsWriter, ...pairs], { maxBuffer: 1 << 24 });
  return JSON.parse(stdout);
}

/** The settings file as the plug-in reads it: the last VALUE of a name counts. */
function settingsIn(file) {
  const values = {};
  for (const [, name, value] of readFileSync(file, 'utf8').matchAll(/<VALUE name="([^"]*)" val="([^"]*)"\/>/g)) values[name] = value;
  return values;
}

test('a save replaces the settings file in one step: every other key kept, a crashed save\'s leftovers removed, two processes at once', async () => {
  const folder = `${await roamingFolder()}/Quillon`;
  mkdirSync(folder, { recursive: true });
  const file = `${folder}/LUMO.settings`;
  const leftover = `${folder}/LUMO.settings.0123456789abcdef0123456789abcdef.tmp`;
  writeFileSync(file, '<PROPERTIES><VALUE name="theme" val="0"/><VALUE name="midi.mute" val="65812"/><VALUE name="theme" val="2"/></PROPERTIES>');
  writeFileSync(leftover, '<PROPERTIES><VALUE name="th');
  try {
    const first = await writeSettings('midiFeedback=0', 'theme=1');
    assert.deepEqual({ loaded: first.loaded, saves: first.saves }, { loaded: { theme: '2', 'midi.mute': '65812' }, saves: [true, true] });
    assert.deepEqual(settingsIn(file), { theme: '1', 'midi.mute': '65812', midiFeedback: '0' });
    assert.ok(!existsSync(leftover), 'the temporary file of a crashed save is gone');

    const keys = (prefix) => Array.from({ length: 15 }, (_, i) => `${prefix}.${i}=${i}`);
    const reports = await Promise.all([writeSettings(...keys('first')), writeSettings(...keys('second'))]);
    for (const report of reports) assert.ok(report.saves.every(Boolean), JSON.stringify(report));
    const values = settingsIn(file);
    for (const pair of [...keys('first'), ...keys('second'), 'theme=1', 'midi.mute=65812', 'midiFeedback=0']) {
      const [name, value] = pair.split('=');
      assert.equal(values[name], value, name);
    }
    assert.deepEqual(readdirSync(folder).filter((name) => name.endsWith('.tmp')), []);
  } finally {
    rmSync(file, { force: true }); // the other tests expect the defaults
  }
});

test('a lock file that access is denied to fails at once: saves keep their values in memory without waiting', async () => {
  const folder = `${await roamingFolder()}/Quillon`;
  const lock = `${folder}/LUMO.settings.lock`;
  rmSync(lock, { force: true });
  mkdirSync(lock, { recursive: true }); // a folder in its place: opening it is refused for good
  try {
    const report = await writeSettings('theme=0', 'theme=2');
    assert.deepEqual(report.saves, [false, false]);
    assert.ok(report.savesMs < 1500, `two saves took ${report.savesMs} ms, as if access denied were waited out`);
  } finally {
    rmSync(lock, { recursive: true, force: true });
    rmSync(`${folder}/LUMO.settings`, { force: true });
  }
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

/** The line in which lumo-host says where OBS finds the page, or why it cannot. */
const serverState = /^(OBS address|Server error): /;

/** What OBS and a slow browser leave on a port: a stream being read, a page just answered and a
    request still arriving. */
async function openConnections(port) {
  const sockets = [];
  await new Promise((resolve, reject) => {
    const request = http.get(`http://127.0.0.1:${port}/obs-stream`, (response) => {
      response.once('data', resolve);
      response.on('error', () => {});
    });
    request.on('error', reject);
    sockets.push(request);
  });
  assert.equal((await get(`http://127.0.0.1:${port}/obs`)).status, 200);
  const arriving = net.connect(port, '127.0.0.1', () => arriving.write('GET /obs HTTP/1.1\r\n'));
  arriving.on('error', () => {});
  sockets.push(arriving);
  await sleep(200);
  return { close: () => sockets.forEach((socket) => socket.destroy()) };
}

test('no other program listens beside it on its port, nor on every address with that port', async () => {
  const lumo = startHost(['play', bundle, '--port', '47107']);
  try {
    assert.equal(await lumo.nextLine(serverState), 'OBS address: http://127.0.0.1:47107/obs');
    for (const how of [[], ['--reuse'], ['--any'], ['--any', '--reuse']]) {
      const attempt = await hostRun(['listen', '47107', ...how]);
      assert.equal(JSON.parse(attempt.stdout).listening, false, `listen ${how.join(' ')}: ${attempt.stdout}`);
    }
  } finally {
    lumo.stop();
  }

  // The other way round: another program listens on every address first.
  const other = startHost(['listen', '47108', '--any', '--seconds', '120']);
  try {
    assert.match(await other.nextLine(/^\{/), /"listening": ?true/);
    const lumoAfter = await hostRun(['play', bundle, '--port', '47108', '--seconds', '1']);
    assert.notEqual(lumoAfter.code, 0);
    assert.match(lumoAfter.stderr, /Port 47108 is already in use/);
  } finally {
    other.stop();
  }
});

test('stopped and started again on the same port, it gets the port back at once', async () => {
  const lumo = startHost(['play', bundle, '--port', '47105', '--commands']);
  try {
    assert.equal(await lumo.nextLine(serverState), 'OBS address: http://127.0.0.1:47105/obs');
    // A port changed and changed back, a project reloaded, on a chosen port and on the automatic one.
    let port = 47105;
    for (const [command, expected] of [['port 47106', 47106], ['port 47105', 47105], ['reload', 47105], ['port 0', 47100], ['reload', 47100]]) {
      const connections = await openConnections(port);
      lumo.send(command);
      assert.equal(await lumo.nextLine(serverState), `OBS address: http://127.0.0.1:${expected}/obs`, `after "${command}":\n${lumo.output()}`);
      connections.close();
      port = expected;
    }
    assert.equal((await get(`http://127.0.0.1:${port}/obs`)).status, 200);
  } finally {
    lumo.stop();
  }
});
