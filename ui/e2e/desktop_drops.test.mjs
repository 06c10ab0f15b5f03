// Files dragged onto the desktop window from another application (a small GTK drag source under
// the same virtual display) reach the page as the shell's drag-and-drop events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { desktopEnv, displayWindows, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

// Built beside the tests: build/<kind>/tests/korvel_drag_source.
const dragSource = resolve(dirname(korvelBinary()), '..', 'tests', 'korvel_drag_source');
const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver'].filter((name) => !which(name));
if (!existsSync(dragSource)) missing.push('korvel_drag_source');
const skip = missing.length ? `no ${missing.join(', ')}` : false;

function drag(display, x, y, paths, options = []) {
  return new Promise((resolve) => {
    execFile(dragSource, [...options, String(x), String(y), ...paths], { env: { ...process.env, DISPLAY: display }, timeout: 30000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stderr }));
  });
}

test('files dragged in from another application arrive as enter, over, then leave or drop with their paths', { skip, timeout: 120000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const env = desktopEnv(home, display);
  let session;
  try {
    const folder = join(home.home, 'to drop');
    mkdirSync(join(folder, 'sub'), { recursive: true });
    writeFileSync(join(folder, 'a “quoted” file.txt'), 'x');
    const paths = [join(folder, 'a “quoted” file.txt'), join(folder, 'sub')];

    session = await startSession(korvelBinary(), env);
    await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
      'the main page');
    await session.run(`async () => {
      window.drops = [];
      for (const kind of ['enter', 'over', 'drop', 'leave'])
        await window.__KORVEL__.listen('korvel://drag-' + kind, (payload) => window.drops.push({ kind, payload }));
    }`);
    const main = await waitFor(() => displayWindows(display).find((window) => window.title === 'Korvel'), 'the main window');
    const target = { x: main.x + 400, y: main.y + 300 };

    const seenUntil = (kind) =>
      waitFor(async () => {
        const seen = (await session.run(`async () => window.drops`)).value;
        return seen.some((event) => event.kind === kind) ? seen : null;
      }, `the ${kind} event`, 10000);

    // Over the window and back out: the page hears the drag leave and no drop.
    const away = await drag(display, target.x, target.y, paths, ['--leave']);
    assert.equal(away.code, 3, `the drop back on the source should fail: ${away.stderr}`);
    const left = await seenUntil('leave');
    assert.deepEqual(left.map((event) => event.kind).filter((kind, index, all) => kind !== all[index - 1]),
      ['enter', 'over', 'leave']);
    assert.deepEqual(left[0].payload.paths, paths);
    assert.equal(left.at(-1).payload, null);
    await session.run(`async () => { window.drops = []; }`);

    const dragged = await drag(display, target.x, target.y, paths);
    assert.equal(dragged.code, 0, `the drag source reported: ${dragged.stderr}`);
    const drops = await seenUntil('drop');

    const kinds = drops.map((event) => event.kind);
    assert.equal(kinds[0], 'enter');
    assert.equal(kinds.at(-1), 'drop');
    assert.ok(kinds.includes('over'), kinds.join());
    assert.ok(!kinds.includes('leave'), kinds.join());
    assert.deepEqual(drops[0].payload.paths, paths);
    const dropped = drops.at(-1).payload;
    assert.deepEqual(dropped.paths, paths);
    // Physical pixels from the page's corner; the display's scale is 1.
    assert.ok(Math.abs(dropped.position.x - 400) <= 2 && Math.abs(dropped.position.y - 300) <= 2,
      JSON.stringify(dropped.position));
    for (const event of drops.filter((each) => each.kind === 'over'))
      assert.deepEqual(Object.keys(event.payload.position).sort(), ['x', 'y']);

    // The window took it as a drop on the pane under the pointer: the items are copied there.
    const paneFolder = (await session.run(`async () => {
      const list = document.elementFromPoint(400, 300)?.closest('[data-pane][data-dir]');
      return list ? list.dataset.dir : null;
    }`)).value;
    assert.ok(paneFolder, 'a pane under the drop point');
    await waitFor(() => paths.every((path) => existsSync(join(paneFolder, basename(path)))), 'the dropped items copied', 15000);
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});
