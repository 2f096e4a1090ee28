// The Windows installer, run silently under Wine in a Wine prefix made fresh for this file, as a
// studio's deployment script would: where the bundle lands for each choice, that the Windows
// test host loads it from there, the entry in the list of programs, the uninstaller, and an
// install over an older version. The user's settings file must outlive all but an explicit
// request to remove it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname } from 'node:path';
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';

const wine = process.env.LUMO_WINE;
const wineserver = process.env.LUMO_WINESERVER;
const host = process.env.LUMO_WINDOWS_HOST;
const installer = process.env.LUMO_WINDOWS_INSTALLER;
const olderInstaller = process.env.LUMO_WINDOWS_OLDER_INSTALLER;
const olderVersion = process.env.LUMO_OLDER_VERSION;
const version = process.env.LUMO_VERSION;
const prefix = process.env.LUMO_INSTALLER_PREFIX;

const uninstallKey = 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon LUMO';
const settingsBytes = Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="theme" val="2"/>\n</PROPERTIES>\n');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const env = {
  ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', DISPLAY: '',
  LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8',
};
delete env.LUMO_LANG;

let runs = 0;

/**
 * Runs a program; resolves with its exit code and output, never throws. The output goes through
 * files: with the sockets Node gives a child for its output, every Wine program takes seconds
 * longer to end.
 */
function runProgram(program, args) {
  const output = `${prefix}.run${++runs}`;
  const [stdout, stderr] = [openSync(`${output}.out`, 'w'), openSync(`${output}.err`, 'w')];
  const child = spawn(program, args, { env, stdio: ['ignore', stdout, stderr] });
  closeSync(stdout);
  closeSync(stderr);
  return new Promise((resolve) => {
    const finish = (code) => {
      const result = { code, stdout: readFileSync(`${output}.out`, 'utf8'), stderr: readFileSync(`${output}.err`, 'utf8') };
      rmSync(`${output}.out`);
      rmSync(`${output}.err`);
      resolve(result);
    };
    child.on('error', () => finish(-1));
    child.on('exit', (code) => finish(code ?? -1));
  });
}

/** Runs a Windows program under Wine. */
const run = (...args) => runProgram(wine, args);

/** The Linux path of a path on the prefix's drive C: (where all of this happens). */
function linuxPath(windowsPath) {
  assert.match(windowsPath, /^C:\\/i);
  return `${prefix}/drive_c/${windowsPath.slice(3).replaceAll('\\', '/')}`;
}

/** The values of LUMO's entry in the list of programs under `root` (HKCU or HKLM), or null. */
async function uninstallEntry(root) {
  const { code, stdout } = await run('reg.exe', 'query', `${root}\\${uninstallKey}`);
  if (code !== 0) return null;
  const values = {};
  for (const line of stdout.split(/\r?\n/)) {
    const match = line.match(/^\s+(\S+)\s+REG_\w+\s+(.*)$/);
    if (match) values[match[1]] = match[2];
  }
  return values;
}

/** The uninstaller runs on from a copy of itself after the program we started has exited. */
async function waitUntilGone(path) {
  for (let waited = 0; waited < 60000 && existsSync(path); waited += 200) await sleep(200);
  assert.ok(!existsSync(path), `${path} is still there`);
}

async function hostReport(...args) {
  const { code, stdout, stderr } = await run(host, ...args);
  assert.equal(code, 0, stderr);
  return JSON.parse(stdout);
}

const folders = {};

function plantSettings() {
  mkdirSync(dirname(folders.settings), { recursive: true });
  writeFileSync(folders.settings, settingsBytes);
}

before(async () => {
  rmSync(prefix, { recursive: true, force: true });
  mkdirSync(prefix, { recursive: true });
  // One Wine server for the whole file (it lingers 30 s at most if the file dies): each program
  // would otherwise start and stop one of its own, seconds each.
  assert.equal((await runProgram(wineserver, ['-p30'])).code, 0);
  await run('wineboot.exe', '--init');
  const echoed = (await run('cmd.exe', '/c', 'echo %COMMONPROGRAMFILES%^|%LOCALAPPDATA%^|%APPDATA%')).stdout.trim().split('|');
  [folders.common, folders.local, folders.roaming] = echoed;
  folders.settings = `${linuxPath(`${folders.roaming}\\Quillon`)}/LUMO.settings`;
});

// The prefix weighs some 700 MB: it goes once its server has stopped.
after(async () => {
  await runProgram(wineserver, ['-k']);
  rmSync(prefix, { recursive: true, force: true });
});

const modes = [
  { name: 'all users', option: '/ALLUSERS', root: 'HKLM', otherRoot: 'HKCU', vst3: () => `${folders.common}\\VST3` },
  { name: 'just me', option: '/CURRENTUSER', root: 'HKCU', otherRoot: 'HKLM', vst3: () => `${folders.local}\\Programs\\Common\\VST3` },
];

for (const mode of modes) {
  test(`${mode.name}: installed silently into its VST3 folder, loaded from there, listed, removed keeping the settings`, async () => {
    plantSettings();

    assert.equal((await run(installer, '/S', mode.option)).code, 0);
    // Run again without a choice (as an update would be), it keeps the one made.
    assert.equal((await run(installer, '/S')).code, 0);
    const bundle = `${mode.vst3()}\\LUMO.vst3`;
    const linuxBundle = linuxPath(bundle);
    for (const file of ['x86_64-win/LUMO.vst3', 'Resources/moduleinfo.json', 'Resources/LICENSE', 'Resources/THIRD-PARTY-NOTICES.txt', 'Resources/OFL-Jost.txt']) {
      assert.ok(existsSync(`${linuxBundle}/Contents/${file}`), `${bundle} holds Contents/${file}`);
    }
    for (const other of modes.filter((m) => m !== mode)) {
      assert.ok(!existsSync(linuxPath(`${other.vst3()}\\LUMO.vst3`)), `nothing in ${other.vst3()}`);
    }

    const info = await hostReport('info', bundle);
    assert.deepEqual([info.name, info.vendor, info.version], ['LUMO', 'Quillon', version]);
    const processed = await hostReport('process', bundle, '--block', '256', '--seconds', '1');
    assert.equal(processed.passThrough, true, JSON.stringify(processed));

    const entry = await uninstallEntry(mode.root);
    assert.ok(entry, `an entry under ${mode.root}`);
    assert.deepEqual([entry.DisplayName, entry.DisplayVersion, entry.Publisher, entry.InstallLocation], ['LUMO', version, 'Quillon', bundle]);
    assert.equal(await uninstallEntry(mode.otherRoot), null, `no entry under ${mode.otherRoot}`);
    const [, uninstaller, switches] = entry.QuietUninstallString.match(/^"([^"]+)" (.*)$/);
    assert.equal(switches, '/S');
    assert.equal(entry.UninstallString, `"${uninstaller}"`);

    assert.equal((await run(uninstaller, '/S')).code, 0);
    await waitUntilGone(linuxPath(uninstaller));
    assert.ok(!existsSync(linuxBundle), 'the bundle is removed');
    assert.equal(await uninstallEntry(mode.root), null, 'the entry is removed');
    assert.ok(existsSync(folders.settings) && readFileSync(folders.settings).equals(settingsBytes), 'the settings file is kept as it was');
  });
}

test('while a program has the plug-in loaded, the installer and the uninstaller leave it whole and exit with 2', async () => {
  const justMe = modes.find((mode) => mode.option === '/CURRENTUSER');
  const bundle = `${justMe.vst3()}\\LUMO.vst3`;
  assert.equal((await run(installer, '/S', justMe.option)).code, 0);
  const uninstaller = (await uninstallEntry(justMe.root)).QuietUninstallString.match(/^"([^"]+)"/)[1];
  const installedFiles = () => readdirSync(linuxPath(bundle), { recursive: true }).sort();
  const filesBefore = installedFiles();

  const output = `${prefix}.daw`;
  const outputFile = openSync(output, 'w');
  const daw = spawn(wine, [host, 'play', bundle, '--seconds', '60'], { env, stdio: ['ignore', outputFile, outputFile] });
  closeSync(outputFile);
  const dawEnded = new Promise((resolve) => daw.on('exit', resolve));
  try {
    for (let waited = 0; waited < 30000 && !readFileSync(output, 'utf8').includes('OBS address'); waited += 200) await sleep(200);
    assert.match(readFileSync(output, 'utf8'), /OBS address/, 'the plug-in is playing');

    assert.equal((await run(installer, '/S', justMe.option)).code, 2);
    // `_?=` keeps the uninstaller in this process, so its exit code is the one we see.
    assert.equal((await run(uninstaller, '/S', `_?=${dirname(uninstaller.replaceAll('\\', '/')).replaceAll('/', '\\')}`)).code, 2);
    assert.deepEqual(installedFiles(), filesBefore, 'the bundle is whole');
    assert.ok(await uninstallEntry(justMe.root), 'the entry stays');
  } finally {
    daw.kill('SIGKILL');
    await dawEnded;
    rmSync(output, { force: true });
  }
  assert.equal((await run(uninstaller, '/S')).code, 0);
  await waitUntilGone(linuxPath(uninstaller));
  assert.ok(!existsSync(linuxPath(bundle)), 'once the program is closed the bundle is removed');
});

test('over an older version the bundle is replaced and the settings kept; the uninstaller removes them only when asked', async () => {
  const bundle = `${folders.common}\\VST3\\LUMO.vst3`;
  const linuxBundle = linuxPath(bundle);
  plantSettings();

  assert.equal((await run(olderInstaller, '/S', '/ALLUSERS')).code, 0);
  assert.equal((await uninstallEntry('HKLM')).DisplayVersion, olderVersion);
  // A file the older version had and the new one has not.
  writeFileSync(`${linuxBundle}/Contents/Resources/dropped-in-a-later-version.txt`, 'old');

  assert.equal((await run(installer, '/S', '/ALLUSERS')).code, 0);
  assert.equal((await uninstallEntry('HKLM')).DisplayVersion, version);
  assert.ok(!existsSync(`${linuxBundle}/Contents/Resources/dropped-in-a-later-version.txt`), 'nothing of the older bundle stays');
  assert.equal((await hostReport('info', bundle)).version, version);
  assert.ok(existsSync(folders.settings) && readFileSync(folders.settings).equals(settingsBytes), 'the settings file is kept as it was');

  // What the plug-in may leave beside its settings file goes with it.
  writeFileSync(`${folders.settings}.damaged`, 'damaged');
  const uninstaller = (await uninstallEntry('HKLM')).QuietUninstallString.match(/^"([^"]+)"/)[1];
  assert.equal((await run(uninstaller, '/S', '/REMOVESETTINGS')).code, 0);
  await waitUntilGone(linuxPath(uninstaller));
  assert.ok(!existsSync(linuxBundle), 'the bundle is removed');
  assert.ok(!existsSync(dirname(folders.settings)), 'the settings and their folder are removed');
});
