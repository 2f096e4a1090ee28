// The Windows window, opened under Wine by the Windows test host through the VST3 interface on a
// virtual display, shot as the screen shows it and checked by the Linux window's own picture
// checks (lumo-picture-check.exe): the layout, the theme's colours, every text inside its box.
// Wine has no Direct2D that shows anything, so the window must choose the software renderer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);
const wine = process.env.LUMO_WINE;
const host = process.env.LUMO_WINDOWS_HOST;
const bundle = process.env.LUMO_WINDOWS_BUNDLE;
const pictureCheck = process.env.LUMO_PICTURE_CHECK;
const shots = process.env.LUMO_SCREENSHOT_DIR;
const settingsWriter = process.env.LUMO_WINDOWS_SETTINGS_WRITER;

/** Runs `lumo-host editor` under Wine; each shot is left in shots/NAME.png (options may take
    shots of their own before the last, `name`). What it printed of the window's size and drawing
    comes back. */
async function shootEditor(name, options, lang = 'en_US.UTF-8') {
  mkdirSync(shots, { recursive: true });
  rmSync(`${shots}/${name}.png`, { force: true });
  const env = { ...process.env, LANG: lang, LC_ALL: lang };
  delete env.LUMO_LANG;
  const { stdout } = await run(wine, [host, 'editor', bundle, ...options, '--screenshot', `${name}.png`],
    { cwd: shots, env, maxBuffer: 1 << 24 });
  const size = [...stdout.matchAll(/Editor open: (\d+) x (\d+)/g)].pop();
  const drawing = stdout.match(/^Drawing: (.*)$/m);
  assert.ok(size && drawing && existsSync(`${shots}/${name}.png`), stdout);
  return { name, size: [Number(size[1]), Number(size[2])], drawing: JSON.parse(drawing[1]), output: stdout };
}

/** The Linux window's checks on each shot: { page, theme, zoom, name } -> its faults. */
async function checkPictures(pictures) {
  const args = pictures.map((p) => `${p.page}:${p.theme}:${p.zoom}:${p.name}.png`);
  const { stdout } = await run(wine, [pictureCheck, ...args], { cwd: shots, maxBuffer: 1 << 24 });
  return JSON.parse(stdout);
}

const gear = (zoom) => `${Math.round(483 * zoom)},${Math.round(35 * zoom)}`;
const readout = (zoom) => `${Math.round(302 * zoom)},${Math.round(200 * zoom)}`;

// Wine's wineserver outlives its last program for a moment; one left by a test without a display
// would hand this test's windows its display-less desktop.
test.before(async () => { await run(process.env.LUMO_WINESERVER, ['-w']); });

test('every theme and language, at 1.0 and 1.5 and at the 70 % size: drawn in software, laid out as on Linux', async () => {
  // Each run shoots the main view, then the settings page the gear opens, then the loudness page
  // the readout opens once the gear has closed the settings. The software renderer
  // forced in half of them, each language seeing both wordings of the drawing choice.
  const cases = [];
  for (const theme of [0, 1, 2])
    for (const lang of ['fr', 'en']) cases.push({ theme, lang, zoom: 1, forced: (theme + (lang === 'fr' ? 0 : 1)) % 2 === 0 });
  // The zoomed ones as the Linux tests shoot them, to set side by side.
  cases.push({ theme: 1, lang: 'en', zoom: 1.5, hostScale: 1.5 });
  cases.push({ theme: 1, lang: 'fr', zoom: 1.5, hostScale: 1.5, forced: true });
  cases.push({ theme: 1, lang: 'en', zoom: 0.7, size: 70 });
  cases.push({ theme: 2, lang: 'fr', zoom: 0.7, size: 70, forced: true });

  const pictures = [];
  for (const c of cases) {
    const name = `windows-theme${c.theme}-${c.lang}-zoom${c.zoom}${c.forced ? '-software' : ''}`;
    const options = ['--theme', String(c.theme), '--lang', c.lang];
    if (c.hostScale) options.push('--host-scale', String(c.hostScale));
    if (c.size) options.push('--setting', `interfaceSize=${c.size}`);
    if (c.forced) options.push('--setting', 'drawing=software');
    options.push('--screenshot', `${name}-main.png`, '--click', gear(c.zoom), '--screenshot', `${name}-settings.png`,
      '--click', gear(c.zoom), '--click', readout(c.zoom));
    const shot = await shootEditor(`${name}-loudness`, options);

    // The framework rounds the zoomed bounds outwards: within two pixels of the product.
    assert.ok(Math.abs(shot.size[0] - 520 * c.zoom) <= 2 && Math.abs(shot.size[1] - 760 * c.zoom) <= 2, `${name}: ${shot.size}`);
    assert.equal(shot.drawing.length, 1, shot.output);
    const [window] = shot.drawing;
    assert.equal(window.engine, 'Software Renderer', `${name}: ${shot.output}`);
    assert.equal(window.softwareForced, Boolean(c.forced), name);
    if (c.forced) assert.equal(window.direct2DCannotDraw, null, `${name}: forced, Direct2D is not even tried`);
    else assert.match(window.direct2DCannotDraw, /./, `${name}: the reason Direct2D cannot draw`);
    pictures.push({ page: 'main', theme: c.theme, zoom: c.zoom, name: `${name}-main` });
    pictures.push({ page: 'settings-with-drawing', theme: c.theme, zoom: c.zoom, name: `${name}-settings` });
    pictures.push({ page: 'loudness', theme: c.theme, zoom: c.zoom, name: `${name}-loudness` });
  }

  const faults = await checkPictures(pictures);
  for (const p of pictures) assert.deepEqual(faults[`${p.name}.png`], [], p.name);
});

/** The Linux path of the Windows user's roaming application-data folder (%APPDATA%). */
async function roamingFolder() {
  const text = async (...args) => (await run(wine, args)).stdout.trim();
  return text('winepath.exe', '-u', await text('cmd.exe', '/c', 'echo %APPDATA%'));
}

test('software drawing chosen in the settings is saved for every instance and read by the next one', async () => {
  const file = `${await roamingFolder()}/Quillon/LUMO.settings`;
  rmSync(file, { force: true });
  try {
    // The user's own settings this time: the gear, then the drawing choice on the title row.
    const chosen = await shootEditor('windows-settings-software-chosen', ['--lang', 'fr', '--click', gear(1), '--click', '150,119']);
    assert.match(readFileSync(file, 'utf8'), /<VALUE name="drawing" val="software"\/>/);
    assert.equal(chosen.drawing[0].softwareForced, true, chosen.output);

    const next = await shootEditor('windows-settings-software-kept', ['--lang', 'en', '--click', gear(1)]);
    assert.equal(next.drawing[0].softwareForced, true, next.output);
    assert.equal(next.drawing[0].engine, 'Software Renderer');
    const faults = await checkPictures([
      { page: 'settings-with-drawing', theme: 1, zoom: 1, name: 'windows-settings-software-chosen' },
      { page: 'settings-with-drawing', theme: 1, zoom: 1, name: 'windows-settings-software-kept' },
    ]);
    assert.deepEqual(faults, { 'windows-settings-software-chosen.png': [], 'windows-settings-software-kept.png': [] });
  } finally {
    rmSync(file, { force: true }); // the other tests expect the defaults
  }
});

// A host that exits without unloading its plug-ins: the theme a click chose just before is on
// disk each time, and the process ends at once, also when another program held the settings lock
// at the click and frees it a moment after the end began (the save then waits for it). On Windows
// the plug-in's static objects are destroyed as its DLL is detached, the other threads gone and
// the loader lock held: its last saves are made on that thread, never by waiting for the writer's
// thread, which would never end.
test('a theme chosen just before the host ends with the plug-in still loaded is on disk, and the end is prompt', async () => {
  const file = `${await roamingFolder()}/Quillon/LUMO.settings`;
  const themeCards = ['110,180', '260,180', '410,180'];
  const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  delete env.LUMO_LANG;
  /** Starts a program under Wine; its output so far, the time a line matching each pattern came, its exit. */
  const start = (args, patterns) => {
    const child = spawn(wine, args, { env });
    const seen = { output: '', at: {} };
    const note = (d) => {
      seen.output += d;
      for (const [name, pattern] of Object.entries(patterns))
        if (!seen.at[name] && pattern.test(seen.output)) seen.at[name] = Date.now();
    };
    child.stdout.on('data', note);
    child.stderr.on('data', note);
    seen.exited = new Promise((resolve) => child.on('exit', (code) => { seen.endedAt = Date.now(); resolve(code); }));
    return seen;
  };

  rmSync(file, { force: true });
  try {
    const cases = [1, 0, 2, 1, 2, 0].map((theme) => ({ theme, lockHeld: false }))
      .concat([0, 2, 1].map((theme) => ({ theme, lockHeld: true })));
    for (const [attempt, c] of cases.entries()) {
      const name = `run ${attempt}${c.lockHeld ? ', the lock held' : ''}`;
      const hostRun = start([host, 'editor', bundle, '--click', gear(1), '--click', themeCards[c.theme], '--end-leaving-instance'],
        { open: /Editor open/, ending: /Ending with the plug-in loaded/ });
      let holder;
      if (c.lockHeld) {
        // The gear's click comes 1.5 s after the window opens, the theme's 0.3 s later, the end 0.3 s
        // after that: held from before the theme's click, freed within the end's time limit.
        while (!hostRun.at.open && hostRun.endedAt === undefined) await new Promise((r) => setTimeout(r, 10));
        holder = start([settingsWriter, '--hold-lock', '2700'], { holding: /holding/ });
      }
      const code = await hostRun.exited;
      const ending = hostRun.endedAt - hostRun.at.ending;

      assert.equal(code, 0, `${name}: ${hostRun.output}`);
      assert.ok(hostRun.at.ending > 0, `${name}: ${hostRun.output}`);
      assert.ok(ending < 2500, `${name}: the end took ${ending} ms`);
      assert.doesNotMatch(hostRun.output, /not saved|could not be saved/, name);
      assert.match(readFileSync(file, 'utf8'), new RegExp(`<VALUE name="theme" val="${c.theme}"/>`), `${name}: ${hostRun.output}`);
      if (holder) {
        assert.equal(await holder.exited, 0, holder.output);
        // Held from before the click to after the end began: the last save waited for it.
        assert.ok(holder.at.holding < hostRun.at.ending - 300 && holder.endedAt > hostRun.at.ending, `${name}: held from ${holder.at.holding - hostRun.at.ending} to ${holder.endedAt - hostRun.at.ending} ms around the end`);
      }
    }
  } finally {
    rmSync(file, { force: true }); // the other tests expect the defaults
  }
});
