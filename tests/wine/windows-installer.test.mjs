// The Windows installer under Wine, in a Wine prefix made fresh for this file. Run silently, as a
// studio's deployment script would: where the bundle lands for each choice, that the Windows
// test host loads it from there, the entry in the list of programs, the uninstaller, an install
// over an older version, and one copy of LUMO whatever was chosen before. Run through its pages,
// as a user would, by lumo-installer-driver.exe (Wine's null display driver gives the windows
// without a display): the choice kept across Back, and what the pages say when a running
// program holds the plug-in. The user's settings file must outlive all but an explicit request
// to remove it.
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
const driver = process.env.LUMO_INSTALLER_DRIVER;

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
function runProgram(program, args, extraEnv = {}) {
  const output = `${prefix}.run${++runs}`;
  const [stdout, stderr] = [openSync(`${output}.out`, 'w'), openSync(`${output}.err`, 'w')];
  const child = spawn(program, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', stdout, stderr] });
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

// A French Windows, as Wine makes it from the Linux locale: the installer's language and the
// message boxes' buttons alike.
const locales = { en: {}, fr: { LANG: 'fr_FR.UTF-8', LC_ALL: 'fr_FR.UTF-8' } };

/**
 * Opens `program` (the installer or an uninstaller) with its pages, on a Windows in the language
 * `lang`, and goes through them with the driver's `steps`; resolves with what each `page` and
 * `box` step saw, in order, once the program has exited.
 */
async function drive(program, steps, lang = 'en') {
  const stepsFile = `${prefix}.steps`;
  writeFileSync(stepsFile, steps.join('\n'));
  const opened = runProgram(wine, [program], locales[lang]);
  const driven = await runProgram(wine, [driver, `@Z:${stepsFile.replaceAll('/', '\\')}`]);
  const seen = driven.stdout.split(/\r?\n/).filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
  if (driven.code !== 0) {
    // The program would wait for a click forever: it goes with every program of the prefix.
    await runProgram(wineserver, ['-k']);
  }
  await opened;
  assert.equal(driven.code, 0, `the driver stopped: ${JSON.stringify(seen.at(-1))}`);
  return seen.filter((view) => 'title' in view || 'box' in view);
}

/**
 * Runs `command`, a Windows command line taken as it is (Wine would quote again the arguments it
 * is given), and resolves with its whole exit code (Wine hands Linux only its lowest 8 bits).
 */
async function windowsExitCode(command) {
  const { code, stdout } = await runProgram(wine, [driver, `exec:${command}`]);
  assert.equal(code, 0, stdout);
  return JSON.parse(stdout.trim().split(/\r?\n/).at(-1)).exited;
}

// The pages' words the steps click, as NSIS and LUMO's installer write them; a message box's
// buttons are Wine's (its French Retry is "Répéter", Windows' "Réessayer").
const words = {
  en: { next: 'Next >', back: '< Back', install: 'Install', finish: 'Finish', uninstall: 'Uninstall', cancel: 'Cancel', ok: 'OK', yes: 'Yes', retry: 'Retry', justMe: 'Just me, without administrator rights', allUsers: 'All users of this computer (recommended)' },
  fr: { next: 'Suivant >', back: '< Précédent', install: 'Installer', finish: 'Fermer', uninstall: 'Désinstaller', cancel: 'Annuler', ok: 'OK', yes: 'Oui', retry: 'Répéter', justMe: 'Moi seulement, sans droits d’administrateur', allUsers: 'Tous les utilisateurs de cet ordinateur (recommandé)' },
};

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

/** The uninstaller runs on from a copy of itself after the program we started has exited, and
    that copy may still be finishing once the uninstaller's file is gone: an installer started
    then fails. Both are waited for. */
async function waitUntilGone(path) {
  for (let waited = 0; waited < 60000 && existsSync(path); waited += 200) await sleep(200);
  assert.ok(!existsSync(path), `${path} is still there`);
  for (let waited = 0; waited < 30000 && uninstallerCopiesRunning(); waited += 200) await sleep(200);
}

// NSIS runs the uninstaller's copy from a folder ~nsu*.tmp in the temporary folder.
function uninstallerCopiesRunning() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).some((pid) => {
    try {
      return /~nsu[^\\/]*\.tmp/i.test(readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
    } catch {
      return false;
    }
  });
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
  const echoed = (await run('cmd.exe', '/c', 'echo %COMMONPROGRAMFILES%^|%LOCALAPPDATA%^|%APPDATA%^|%PROGRAMFILES%')).stdout.trim().split('|');
  [folders.common, folders.local, folders.roaming, folders.programs] = echoed;
  folders.settings = `${linuxPath(`${folders.roaming}\\Quillon`)}/LUMO.settings`;
  // Windows without a display: Wine's null driver, which the desktop takes as it starts again.
  assert.equal((await run('reg.exe', 'add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f')).code, 0);
  await runProgram(wineserver, ['-k']);
  assert.equal((await runProgram(wineserver, ['-p30'])).code, 0);
});

// The prefix weighs some 700 MB: it goes once its server has stopped.
after(async () => {
  await runProgram(wineserver, ['-k']);
  rmSync(prefix, { recursive: true, force: true });
});

const modes = [
  { name: 'all users', option: '/ALLUSERS', root: 'HKLM', otherRoot: 'HKCU', vst3: () => `${folders.common}\\VST3`, uninstaller: () => `${folders.programs}\\Quillon\\LUMO\\Uninstall LUMO.exe` },
  { name: 'just me', option: '/CURRENTUSER', root: 'HKCU', otherRoot: 'HKLM', vst3: () => `${folders.local}\\Programs\\Common\\VST3`, uninstaller: () => `${folders.local}\\Programs\\Quillon\\LUMO\\Uninstall LUMO.exe` },
];
const [allUsers, justMe] = modes;

/** Removes a VST3 folder an earlier test left empty, for a test to see whether it is made again. */
function removeIfEmpty(windowsFolder) {
  const folder = linuxPath(windowsFolder);
  if (existsSync(folder) && readdirSync(folder).length === 0) rmSync(folder, { recursive: true });
}

/** Where LUMO is installed: the modes whose VST3 folder holds the bundle and those with an entry. */
async function installedCopies() {
  const bundles = modes.filter((mode) => existsSync(linuxPath(`${mode.vst3()}\\LUMO.vst3`))).map((mode) => mode.name);
  const entries = [];
  for (const mode of modes) if (await uninstallEntry(mode.root)) entries.push(mode.name);
  return { bundles, entries };
}

/** Uninstalls the copy of `mode` silently and waits until it is gone. */
async function uninstall(mode, ...options) {
  const uninstaller = (await uninstallEntry(mode.root)).QuietUninstallString.match(/^"([^"]+)"/)[1];
  assert.equal((await run(uninstaller, '/S', ...options)).code, 0);
  await waitUntilGone(linuxPath(uninstaller));
}

/** Runs `body` while the Windows test host plays the bundle `bundle`, as a DAW holding it would. */
async function withPluginLoaded(bundle, body) {
  const output = `${prefix}.daw`;
  const outputFile = openSync(output, 'w');
  const daw = spawn(wine, [host, 'play', bundle, '--seconds', '60'], { env, stdio: ['ignore', outputFile, outputFile] });
  closeSync(outputFile);
  const dawEnded = new Promise((resolve) => daw.on('exit', resolve));
  try {
    for (let waited = 0; waited < 30000 && !readFileSync(output, 'utf8').includes('OBS address'); waited += 200) await sleep(200);
    assert.match(readFileSync(output, 'utf8'), /OBS address/, 'the plug-in is playing');
    await body();
  } finally {
    daw.kill('SIGKILL');
    await dawEnded;
    rmSync(output, { force: true });
  }
}

for (const mode of modes) {
  test(`${mode.name}: installed silently into its VST3 folder, loaded from there, listed, removed keeping the settings`, async () => {
    plantSettings();
    const [other] = modes.filter((m) => m !== mode);
    removeIfEmpty(other.vst3());

    assert.equal((await run(installer, '/S', mode.option)).code, 0);
    // Run again without a choice (as an update would be), it keeps the one made.
    assert.equal((await run(installer, '/S')).code, 0);
    const bundle = `${mode.vst3()}\\LUMO.vst3`;
    const linuxBundle = linuxPath(bundle);
    for (const file of ['x86_64-win/LUMO.vst3', 'Resources/moduleinfo.json', 'Resources/LICENSE', 'Resources/THIRD-PARTY-NOTICES.txt', 'Resources/OFL-Jost.txt']) {
      assert.ok(existsSync(`${linuxBundle}/Contents/${file}`), `${bundle} holds Contents/${file}`);
    }
    assert.ok(!existsSync(linuxPath(other.vst3())), `no ${other.vst3()} made`);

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
    assert.equal(entry.DisplayIcon, `"${uninstaller}",0`);
    assert.equal(uninstaller, mode.uninstaller());

    assert.equal((await run(uninstaller, '/S')).code, 0);
    await waitUntilGone(linuxPath(uninstaller));
    assert.ok(!existsSync(linuxBundle), 'the bundle is removed');
    assert.equal(await uninstallEntry(mode.root), null, 'the entry is removed');
    assert.ok(existsSync(folders.settings) && readFileSync(folders.settings).equals(settingsBytes), 'the settings file is kept as it was');
  });
}

test('while a program has the plug-in loaded, the installer and the uninstaller leave it whole and exit with 2', async () => {
  const bundle = `${justMe.vst3()}\\LUMO.vst3`;
  assert.equal((await run(installer, '/S', justMe.option)).code, 0);
  const uninstaller = (await uninstallEntry(justMe.root)).QuietUninstallString.match(/^"([^"]+)"/)[1];
  const installedFiles = () => readdirSync(linuxPath(bundle), { recursive: true }).sort();
  const filesBefore = installedFiles();

  await withPluginLoaded(bundle, async () => {
    assert.equal((await run(installer, '/S', justMe.option)).code, 2);
    // `_?=` keeps the uninstaller in this process, so its exit code is the one we see.
    assert.equal((await run(uninstaller, '/S', `_?=${dirname(uninstaller.replaceAll('\\', '/')).replaceAll('/', '\\')}`)).code, 2);
    assert.deepEqual(installedFiles(), filesBefore, 'the bundle is whole');
    assert.ok(await uninstallEntry(justMe.root), 'the entry stays');
  });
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

// A DAW scanning both VST3 folders would see two LUMOs with the same class IDs, and updates
// would reach only the one in the mode chosen last.
for (const [first, then] of [[justMe, allUsers], [allUsers, justMe]]) {
  test(`${first.name}, then ${then.name}: one copy of LUMO, listed once, the settings kept`, async () => {
    plantSettings();
    assert.equal((await run(olderInstaller, '/S', first.option)).code, 0);
    assert.equal((await run(installer, '/S', then.option)).code, 0);

    assert.deepEqual(await installedCopies(), { bundles: [then.name], entries: [then.name] });
    assert.ok(!existsSync(linuxPath(first.uninstaller())), `no uninstaller left in ${dirname(first.uninstaller())}`);
    assert.equal((await hostReport('info', `${then.vst3()}\\LUMO.vst3`)).version, version);
    assert.ok(readFileSync(folders.settings).equals(settingsBytes), 'the settings file is kept as it was');

    await uninstall(then);
    assert.deepEqual(await installedCopies(), { bundles: [], entries: [] });
  });
}

test('just me over LUMO for all users, without the rights to remove that copy: said, and nothing changes', async () => {
  assert.equal((await run(installer, '/S', allUsers.option)).code, 0);
  // Wine lets every program write everywhere: a folder where the installer tries its write
  // test file makes the all-users folders read-only to it.
  const writeTest = linuxPath(`${allUsers.vst3()}\\.lumo-write-test`);
  mkdirSync(writeTest);
  try {
    assert.equal(await windowsExitCode(`"Z:${installer.replaceAll('/', '\\')}" /S ${justMe.option}`), 740);

    const w = words.fr;
    const seen = await drive(installer, ['page', `click:${w.next}`, 'page', `click:${w.next}`, 'page', `click:${w.justMe}`, 'page',
      `click:${w.install}`, 'box', `box-click:${w.ok}`, 'page', `click:${w.cancel}`, 'box', `box-click:${w.yes}`], 'fr');
    const [box] = seen.filter((view) => 'box' in view);
    assert.match(box.box, /^LUMO est installé pour tous les utilisateurs de cet ordinateur, et seul un administrateur peut retirer cette copie\. Choisissez « Tous les utilisateurs »/);
    const afterBox = seen[seen.indexOf(box) + 1];
    assert.equal(afterBox.radios[words.fr.justMe], true, 'back on the page, the choice as it was');

    assert.deepEqual(await installedCopies(), { bundles: [allUsers.name], entries: [allUsers.name] });
  } finally {
    rmSync(writeTest, { recursive: true });
  }
  await uninstall(allUsers);
});

// The elevated uninstaller may run as the administrator whose password a standard user typed:
// the one the user started names the user's own settings folder, with the switches it passes.
test('the elevated uninstaller removes the settings of the user who started it, not its own account\'s', async () => {
  assert.equal((await run(installer, '/S', allUsers.option)).code, 0);
  plantSettings();
  const starterAppData = 'C:\\users\\Public\\Starter Profile\\Roaming';
  const starterSettings = `${linuxPath(`${starterAppData}\\Quillon`)}/LUMO.settings`;
  mkdirSync(dirname(starterSettings), { recursive: true });
  writeFileSync(starterSettings, settingsBytes);

  assert.equal(await windowsExitCode(`"${allUsers.uninstaller()}" /S /REMOVESETTINGS /ELEVATED /USERAPPDATA="${starterAppData}"`), 0);
  await waitUntilGone(linuxPath(allUsers.uninstaller()));

  assert.ok(!existsSync(dirname(starterSettings)), 'the starting user\'s settings and their folder are removed');
  assert.ok(readFileSync(folders.settings).equals(settingsBytes), 'the elevated account\'s own settings are kept');
  assert.deepEqual(await installedCopies(), { bundles: [], entries: [] });
});

test('its pages: back to the licence and forth again, the choice made is kept, and LUMO goes where it says', async () => {
  removeIfEmpty(allUsers.vst3());
  const w = words.en;
  const seen = await drive(installer, ['page', `click:${w.next}`, 'page', `click:${w.next}`, 'page', `click:${w.justMe}`, 'page',
    `click:${w.back}`, 'page', `click:${w.next}`, 'page', `click:${w.install}`, `page:${w.finish}`, `click:${w.finish}`]);
  const modePages = seen.filter((view) => view.title === 'Who will use LUMO?');
  assert.deepEqual(modePages.map((page) => page.radios[w.justMe]), [false, true, true], 'all users first, then just me, kept across Back');
  assert.equal(seen[4].title, 'License Agreement', 'Back went to the licence');
  assert.match(seen.at(-1).texts.join('\n'), new RegExp(`LUMO ${version.replaceAll('.', '\\.')} is installed in ${justMe.vst3().replaceAll('\\', '\\\\')}\\.`));

  assert.deepEqual(await installedCopies(), { bundles: [justMe.name], entries: [justMe.name] });
  assert.ok(!existsSync(linuxPath(allUsers.vst3())), `no ${allUsers.vst3()} made`);
  await uninstall(justMe);
});

// The box offers Retry; once Cancel is clicked there is no Retry any more, and the page says so.
const toInstall = (w) => ['page', `click:${w.next}`, 'page', `click:${w.next}`, 'page', `click:${w.install}`];
const toUninstall = (w) => ['page', `click:${w.uninstall}`];
const inUseBox = {
  en: 'LUMO is loaded by a program that is running (your DAW?). Close it, then click Retry.',
  fr: 'LUMO est chargé par un programme en cours (votre DAW ?). Fermez-le, puis cliquez sur Réessayer.',
};
// program, language, the steps to the in-use box, the title and the text of the page after Cancel
const abortedPages = [
  { program: 'installer', lang: 'en', steps: toInstall, title: 'Installation Aborted', text: 'LUMO is loaded by a program that is running (your DAW?), so nothing was changed. Close that program, then run the installer again.' },
  { program: 'installer', lang: 'fr', steps: toInstall, title: 'Installation interrompue', text: 'LUMO est chargé par un programme en cours (votre DAW ?) : rien n’a été modifié. Fermez ce programme, puis relancez l’installation.' },
  { program: 'uninstaller', lang: 'en', steps: toUninstall, title: 'Uninstallation Aborted', text: 'LUMO is loaded by a program that is running (your DAW?), so it was not removed. Close that program, then run the uninstaller again.' },
  { program: 'uninstaller', lang: 'fr', steps: toUninstall, title: 'Désinstallation interrompue', text: 'LUMO est chargé par un programme en cours (votre DAW ?) : il n’a pas été retiré. Fermez ce programme, puis relancez la désinstallation.' },
];

test('while a program has the plug-in loaded, the pages of the installer and the uninstaller say what to do once Cancel is clicked', async () => {
  assert.equal((await run(installer, '/S', justMe.option)).code, 0);
  const bundle = `${justMe.vst3()}\\LUMO.vst3`;
  const filesBefore = readdirSync(linuxPath(bundle), { recursive: true }).sort();
  await withPluginLoaded(bundle, async () => {
    for (const row of abortedPages) {
      const w = words[row.lang];
      const program = row.program === 'installer' ? installer : justMe.uninstaller();
      const seen = await drive(program, [...row.steps(w), 'box', `box-click:${w.cancel}`, `page:${row.title}`, `click:${w.cancel}`, 'gone'], row.lang);
      const [box, aborted] = seen.slice(-2);
      assert.deepEqual([box.box, box.buttons], [inUseBox[row.lang], [w.retry, w.cancel]], `${row.program}, ${row.lang}: the box`);
      assert.deepEqual(aborted.texts, [row.text], `${row.program}, ${row.lang}: the aborted page`);
      assert.ok(!Object.keys(aborted.buttons).includes(w.retry), `${row.program}, ${row.lang}: no ${w.retry} button`);
    }
  });
  assert.deepEqual(readdirSync(linuxPath(bundle), { recursive: true }).sort(), filesBefore, 'the bundle is whole');
  await uninstall(justMe);
});
