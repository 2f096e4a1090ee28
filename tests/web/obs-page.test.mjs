// The OBS page in Debian's headless Chromium (driven by playwright-core, never a downloaded
// browser): against the built VST3 playing in the test host, and against small stand-in servers
// for the failure and reconnection cases.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import { chromium } from 'playwright-core';

const hostCommand = process.env.LUMO_HOST_COMMAND;
const bundle = process.env.LUMO_VST3_BUNDLE;
const shots = process.env.LUMO_SCREENSHOT_DIR || '/tmp';
const page = readFileSync(new URL('../../src/resources/obs.html', import.meta.url));
const script = readFileSync(new URL('../../src/resources/feed.js', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let browser;
before(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu', '--disable-quic',
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => { await browser?.close(); });

/** `lumo-host play` with the built VST3; resolves once it printed the address. */
async function startPlugin(seconds = 30) {
  const child = spawn(hostCommand, ['play', bundle, '--seconds', String(seconds)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  for (let waited = 0; waited < 20000 && !output.includes('OBS address: '); waited += 50) await sleep(50);
  const match = output.match(/OBS address: (\S+)/);
  assert.ok(match, output);
  return { url: match[1], stop: () => child.kill('SIGINT') };
}

/** A page in a fresh context with the given browser language; counts the AudioContexts it builds. */
async function openPage(url, locale) {
  const context = await browser.newContext({ locale });
  const tab = await context.newPage();
  await tab.addInitScript(() => {
    const Original = window.AudioContext;
    window.__contexts = 0;
    window.AudioContext = class extends Original {
      constructor(...args) { super(...args); window.__contexts++; }
    };
  });
  await tab.goto(url);
  return { tab, close: () => context.close() };
}

const obs = (tab) => tab.evaluate(() => ({ ...window.__lumoObs, contexts: window.__contexts }));

async function waitFor(tab, predicate, timeoutMs = 10000) {
  for (let waited = 0; waited < timeoutMs; waited += 100) {
    const state = await obs(tab);
    if (predicate(state)) return state;
    await sleep(100);
  }
  return obs(tab);
}

test('plays the plug-in: connected, frames at the stream rate, the state text in English, meters moving', async () => {
  const plugin = await startPlugin();
  const { tab, close } = await openPage(plugin.url + '?vu=1', 'en-US');
  try {
    const first = await waitFor(tab, (s) => s.connected && s.frames > 0);
    assert.equal(first.connected, true);
    assert.equal(first.state, 'receiving, 48 kHz stereo');
    assert.equal(first.rate, 48000);

    const t0 = Date.now();
    const start = (await obs(tab)).frames;
    await sleep(3000);
    const end = (await obs(tab)).frames;
    const pace = (end - start) / ((Date.now() - t0) / 1000);
    assert.ok(Math.abs(pace / 48000 - 1) < 0.05, `frames arrive at ${pace} per second`);

    assert.ok(await tab.isVisible('#box'));
    assert.equal(await tab.textContent('#box b'), 'LUMO');
    const widths = await tab.evaluate(() => [meterL.style.width, meterR.style.width].map(parseFloat));
    assert.ok(widths.every((w) => w > 10), `meters at ${widths}`);
    await tab.screenshot({ path: `${shots}/obs-vu-en.png` });
  } finally {
    await close();
    plugin.stop();
  }
});

test('in a French browser the state text is French; without ?vu=1 nothing is visible', async () => {
  const plugin = await startPlugin();
  const { tab, close } = await openPage(plugin.url, 'fr-FR');
  try {
    const state = await waitFor(tab, (s) => s.connected);
    assert.equal(state.state, 'reçu, 48 kHz stéréo');
    assert.equal(await tab.isVisible('#box'), false);
    assert.equal(await tab.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await tab.screenshot({ path: `${shots}/obs-hidden-fr.png`, omitBackground: true });
  } finally {
    await close();
    plugin.stop();
  }
});

/** A stand-in for the plug-in's server: each /obs-stream request gets the next of `streams`. */
async function standInServer(streams) {
  let requests = 0;
  const server = http.createServer((request, response) => {
    if (request.url.startsWith('/obs-stream')) {
      const stream = streams[Math.min(requests++, streams.length - 1)];
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      response.write(stream.header);
      const timer = setInterval(() => response.write(Buffer.alloc(8 * 480)), 10);
      const end = setTimeout(() => { clearInterval(timer); response.end(); }, stream.milliseconds);
      request.on('close', () => { clearInterval(timer); clearTimeout(end); });
    } else if (request.url.startsWith('/feed.js')) {
      response.writeHead(200, { 'Content-Type': 'application/javascript' }).end(script);
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/obs`, requests: () => requests, close: () => { server.closeAllConnections(); server.close(); } };
}

function header(magic, rate) {
  const bytes = Buffer.alloc(16);
  bytes.write(magic, 0, 'latin1');
  bytes.writeUInt32LE(rate, 4);
  bytes.writeUInt32LE(2, 8);
  return bytes;
}

test('a bad magic: the page retries every second, never plays, and says "format inattendu"', async () => {
  const server = await standInServer([{ header: header('MXL2', 48000), milliseconds: 60000 }]);
  const { tab, close } = await openPage(server.url, 'en-US');
  try {
    await sleep(3500);
    const state = await obs(tab);
    assert.equal(state.connected, false);
    assert.equal(state.frames, 0);
    assert.equal(state.contexts, 0);
    assert.ok(state.state.includes('format inattendu'), state.state);
    assert.ok(server.requests() >= 3 && server.requests() <= 5, `${server.requests()} attempts`);
  } finally {
    await close();
    server.close();
  }
});

test('an ended stream: the page reconnects within about a second, keeps its context at the same rate, builds a new one at another', async () => {
  const server = await standInServer([
    { header: header('MXL1', 48000), milliseconds: 1000 },
    { header: header('MXL1', 48000), milliseconds: 1000 },
    { header: header('MXL1', 44100), milliseconds: 60000 },
  ]);
  const { tab, close } = await openPage(server.url, 'fr-FR');
  try {
    await waitFor(tab, (s) => s.connected);
    const gap = await waitFor(tab, (s) => !s.connected, 3000);
    assert.equal(gap.connected, false, 'not connected in the pause');
    const second = await waitFor(tab, (s) => s.connected, 3000);
    assert.equal(second.contexts, 1, 'same rate, same context');

    const third = await waitFor(tab, (s) => s.connected && s.rate === 44100, 5000);
    assert.equal(third.contexts, 2);
    assert.equal(third.state, 'reçu, 44,1 kHz stéréo');
  } finally {
    await close();
    server.close();
  }
});
