// The Windows window, opened under Wine by the Windows test host through the VST3 interface on a
// virtual display, shot as the screen shows it and checked by the Linux window's own picture
// checks (lumo-picture-check.exe): the layout, the theme's colours, every text inside its box.
// Wine has no Direct2D that shows anything, so the window must choose the software renderer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);
const wine = process.env.LUMO_WINE;
const host = process.env.LUMO_WINDOWS_HOST;
const bundle = process.env.LUMO_WINDOWS_BUNDLE;
const pictureCheck = process.env.LUMO_PICTURE_CHECK;
const shots = process.env.LUMO_SCREENSHOT_DIR;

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

// Wine's wineserver outlives its last program for a moment; one left by a test without a display
// would hand this test's windows its display-less desktop.
test.before(async () => { await run(process.env.LUMO_WINESERVER, ['-w']); });

test('every theme and language, at 1.0 and 1.5 and at the 70 % size: drawn in software, laid out as on Linux', async () => {
  // Each run shoots the main view, then the settings page the gear opens. The software renderer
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
    options.push('--screenshot', `${name}-main.png`, '--click', gear(c.zoom));
    const shot = await shootEditor(`${name}-settings`, options);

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
