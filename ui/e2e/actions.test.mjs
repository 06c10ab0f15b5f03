// File actions through the real interface in Chromium against `korvel --serve` on a temporary
// home: keys that start real jobs, the Trash with its confirmation and undo, drag and drop
// between the panes, the item menu and the sidebar's favorites.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, recordBridge, serveForFile, withPage as openPage } from './harness.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    for (const dir of ['Desktop', 'Documents', 'Downloads']) mkdirSync(join(home.home, dir));
    // An application for text files, so that Open With lists one whatever the machine has.
    const applications = join(home.env.XDG_DATA_HOME, 'applications');
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, 'korvel-test-editor.desktop'),
      '[Desktop Entry]\nType=Application\nName=Korvel Test Editor\nExec=true %F\nMimeType=text/plain;\n');
  },
});

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (side, path) => `${grid(side)} [role="row"][data-path="${path}"]`;

// A fresh pair of folders for one test, each with the given files.
function folders(name, leftFiles, rightFiles = []) {
  const left = join(home.home, name, 'left');
  const right = join(home.home, name, 'right');
  for (const [dir, files] of [
    [left, leftFiles],
    [right, rightFiles],
  ]) {
    mkdirSync(dir, { recursive: true });
    for (const file of files) writeFileSync(join(dir, file), file);
  }
  return { left, right };
}

// Opens the main window with the panes on the given folders (saved state the first time only).
async function withPage(panes, body) {
  const ready = async (page) => {
    await page.waitForSelector(paneListing('left', panes.left));
    await page.waitForSelector(paneListing('right', panes.right));
  };
  return openPage(browser, serve.url, { clipboard: true, panes, ready: panes && ready, prepare: recordBridge }, body);
}

// Answers once the back end has answered a command sent now, so that whatever the page sent
// before it has been sent (and seen by recordBridge) by then.
const roundTrip = (page) => page.evaluate(() => window.__KORVEL__.invoke('remote_connected'));

async function pick(page, side, paths) {
  await page.click(row(side, paths[0]));
  for (const path of paths.slice(1)) await page.click(row(side, path), { modifiers: ['Control'] });
}

async function center(page, target) {
  const box = await (typeof target === 'string' ? page.locator(target) : target).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Drags from one point to another in small steps, as a hand would.
async function dragBetween(page, from, to, beforeRelease = async () => {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 8;
  for (let step = 1; step <= steps; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
  }
  await beforeRelease();
  await page.mouse.move(to.x + 1, to.y);
  await page.mouse.up();
}

test('F5 copies the selection into the other pane through a job, and both panes show it', async () => {
  const { left, right } = folders('f5', ['a.txt', 'b.txt', 'c.txt']);
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', [join(left, 'a.txt'), join(left, 'c.txt')]);
    await page.keyboard.press('F5');
    await page.waitForSelector(row('right', join(right, 'a.txt')));
    await page.waitForSelector(row('right', join(right, 'c.txt')));
    assert.deepEqual(readdirSync(right).sort(), ['a.txt', 'c.txt']);
    assert.equal(await page.locator(row('right', join(right, 'b.txt'))).count(), 0);
    assert.equal(await page.locator(`${grid('left')} [role="row"]`).count(), 3);
  });
});

// Resolves once `check` holds, polling the disk; fails after 20 s.
async function until(check, what) {
  const deadline = Date.now() + 20000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

test('F5 with Replace swaps the old file out to the Trash, and Ctrl+Z puts it back', async () => {
  const { left, right } = folders('replace', ['a.txt']);
  const target = join(right, 'a.txt');
  writeFileSync(target, 'the old a');
  const trash = join(home.env.XDG_DATA_HOME, 'Trash', 'files');
  const text = () => (existsSync(target) ? readFileSync(target, 'utf8') : null);
  const trashedTexts = () => (existsSync(trash) ? readdirSync(trash).map((name) => readFileSync(join(trash, name), 'utf8')) : []);
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', [join(left, 'a.txt')]);
    await page.keyboard.press('F5');
    const question = page.getByRole('dialog', { name: '“a.txt” already exists' });
    await question.waitFor();
    await question.getByRole('button', { name: 'Replace' }).click();
    await until(() => text() === 'a.txt', 'the copy to replace a.txt');
    await until(() => trashedTexts().includes('the old a'), 'the old a.txt in the Trash');
    assert.deepEqual(readdirSync(right), ['a.txt']);

    await page.locator(grid('left')).click();
    await page.keyboard.press('Control+z');
    await until(() => text() === 'the old a', 'the old a.txt back');
    assert.deepEqual(readdirSync(right), ['a.txt']);
    assert.deepEqual(trashedTexts(), ['a.txt']);
  });
});

test('Delete asks first, moves the item to the Trash, and Ctrl+Z puts it back', async () => {
  const { left, right } = folders('trash', ['keep.txt', 'gone.txt']);
  const trashed = join(home.env.XDG_DATA_HOME, 'Trash', 'files', 'gone.txt');
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', [join(left, 'gone.txt')]);
    await page.keyboard.press('Delete');
    const dialog = page.locator('.korvel-dialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.korvel-dialog-title').textContent(), 'Move “gone.txt” to the Trash?');
    assert.equal(
      await dialog.locator('.korvel-dialog-message').textContent(),
      'You can put it back with Undo (Ctrl+Z). To stop being asked, turn this off in Settings.',
    );
    assert.equal(await dialog.locator('.korvel-dialog-ok').textContent(), 'Move to Trash');
    // Enter answers the focused button; it never reaches the list under the dialog.
    await page.keyboard.press('Enter');
    await page.waitForSelector(row('left', join(left, 'gone.txt')), { state: 'detached' });
    assert.equal(existsSync(join(left, 'gone.txt')), false);
    assert.equal(existsSync(trashed), true);

    await page.keyboard.press('Control+z');
    await page.waitForSelector(row('left', join(left, 'gone.txt')));
    assert.equal(existsSync(join(left, 'gone.txt')), true);
    assert.equal(existsSync(trashed), false);
  });
});

test('Escape or Cancel in the confirmation keeps the item where it is', async () => {
  const { left, right } = folders('trash-cancel', ['stay.txt']);
  await withPage({ left, right }, async (page, bridge) => {
    await pick(page, 'left', [join(left, 'stay.txt')]);
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.korvel-dialog').waitFor({ state: 'detached' });
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog-cancel').click();
    await page.locator('.korvel-dialog').waitFor({ state: 'detached' });
    await roundTrip(page);
    assert.deepEqual(bridge.of('start_job'), []);
    assert.equal(existsSync(join(left, 'stay.txt')), true);
  });
});

test('dragging two rows onto the other pane copies them; with Ctrl held they move', async () => {
  const { left, right } = folders('drag', ['one.txt', 'two.txt', 'three.txt', 'four.txt']);
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', [join(left, 'one.txt'), join(left, 'two.txt')]);
    const target = await center(page, grid('right'));
    await dragBetween(page, await center(page, row('left', join(left, 'one.txt'))), target, async () => {
      const badge = page.locator('[role="status"]', { hasText: '2 items' });
      assert.equal((await badge.textContent()).replace(/\s+/g, ' ').trim(), '2 items Copy');
    });
    await page.waitForSelector(row('right', join(right, 'two.txt')));
    assert.deepEqual(readdirSync(right).sort(), ['one.txt', 'two.txt']);
    assert.equal(existsSync(join(left, 'one.txt')), true);

    await pick(page, 'left', [join(left, 'three.txt'), join(left, 'four.txt')]);
    await dragBetween(page, await center(page, row('left', join(left, 'three.txt'))), target, async () => {
      await page.keyboard.down('Control');
    });
    await page.keyboard.up('Control');
    await page.waitForSelector(row('left', join(left, 'three.txt')), { state: 'detached' });
    await page.waitForSelector(row('right', join(right, 'four.txt')));
    assert.deepEqual(readdirSync(left).sort(), ['one.txt', 'two.txt']);
    assert.deepEqual(readdirSync(right).sort(), ['four.txt', 'one.txt', 'three.txt', 'two.txt']);
  });
});

test('a release after dragging a selection away forgets the pressed row, so a later Ctrl-click keeps the rest', async () => {
  const { left, right } = folders('forget', ['a.txt', 'b.txt', 'c.txt']);
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', ['a.txt', 'b.txt', 'c.txt'].map((name) => join(left, name)));
    await dragBetween(page, await center(page, row('left', join(left, 'b.txt'))), await center(page, grid('right')));
    await page.waitForSelector(row('right', join(right, 'c.txt')));
    await page.click(row('left', join(left, 'b.txt')), { modifiers: ['Control'] });
    const selected = await page.$$eval(`${grid('left')} [role="row"][aria-selected="true"]`, (rows) => rows.map((r) => r.dataset.path).sort());
    assert.deepEqual(selected, [join(left, 'a.txt'), join(left, 'c.txt')]);
  });
});

test('a drop on the Favorites heading pins the row; with Alt the drop menu links', async () => {
  const { left, right } = folders('drop-more', ['note.txt']);
  mkdirSync(join(left, 'pinned'));
  await withPage({ left, right }, async (page) => {
    await pick(page, 'left', [join(left, 'pinned')]);
    const heading = page.locator('nav[aria-label="Sidebar"] [data-add-favorite]', { hasText: 'Favorites' });
    const spot = page.locator('nav[aria-label="Sidebar"] .add-spot');
    const title = page.locator('nav[aria-label="Sidebar"] [role="heading"][data-add-favorite]');
    const lit = async () => ({ heading: await title.evaluate((el) => el.classList.contains('drop')), spot: await spot.evaluate((el) => el.classList.contains('on')) });
    // Only the place under the pointer lights up: the heading, then the spot under the favorites.
    await dragBetween(page, await center(page, row('left', join(left, 'pinned'))), await center(page, heading), async () => {
      assert.deepEqual(await lit(), { heading: true, spot: false });
      const onSpot = await center(page, spot);
      await page.mouse.move(onSpot.x, onSpot.y);
      await page.waitForFunction(() => document.querySelector('nav[aria-label="Sidebar"] .add-spot')?.classList.contains('on'));
      assert.deepEqual(await lit(), { heading: false, spot: true });
      const onHeading = await center(page, title);
      await page.mouse.move(onHeading.x, onHeading.y);
    });
    await page.waitForSelector(`nav[aria-label="Sidebar"] [data-favorite="path:${join(left, 'pinned')}"][data-drop-dir]`);

    await pick(page, 'left', [join(left, 'note.txt')]);
    await dragBetween(page, await center(page, row('left', join(left, 'note.txt'))), await center(page, grid('right')), async () => {
      await page.keyboard.down('Alt');
    });
    await page.keyboard.up('Alt');
    const menu = page.locator('.korvel-menu-layer > .korvel-menu');
    await menu.waitFor();
    assert.deepEqual(await menu.locator('.korvel-menu-text').allTextContents(), ['Copy Here', 'Move Here', 'Link Here', 'Cancel']);
    await menu.locator('.korvel-menu-item', { hasText: 'Link Here' }).click();
    await page.waitForSelector(row('right', join(right, 'note.txt')));
    assert.equal(lstatSync(join(right, 'note.txt')).isSymbolicLink(), true);
    assert.equal(readlinkSync(join(right, 'note.txt')), join(left, 'note.txt'));
  });
});

test('a right click opens the item menu, and Copy Path › Name copies the name', async () => {
  const { left, right } = folders('menu', ['R&D.txt', 'other.txt']);
  await withPage({ left, right }, async (page) => {
    await page.click(row('left', join(left, 'R&D.txt')), { button: 'right' });
    const menu = page.locator('.korvel-menu-layer > .korvel-menu');
    await menu.waitFor();
    const texts = await menu.locator(':scope > .korvel-menu-item > .korvel-menu-text').allTextContents();
    assert.deepEqual(texts, [
      'Open',
      'Open With',
      'Move to Trash',
      'Get Info',
      'Rename…',
      'Compress “R&D.txt”',
      'Duplicate',
      'Quick Look “R&D.txt”',
      'Copy',
      'Cut',
      'Copy Path',
      'Copy to “right”',
      'Move to “right”',
      'Show in File Manager',
      'Add to Sidebar',
      'Delete Immediately…',
    ]);
    assert.equal(await menu.locator(':scope > .korvel-menu-separator').count(), 6);
    const accelerator = (text) => menu.locator(':scope > .korvel-menu-item', { hasText: text }).locator('.korvel-menu-accelerator').textContent();
    assert.equal(await accelerator('Get Info'), 'Ctrl+I');
    assert.equal(await accelerator('Copy to'), 'F5');
    // A browser page has no chooser of applications, so Open With offers no "Other…".
    const openWith = menu.locator(':scope > .korvel-menu-item', { hasText: 'Open With' });
    await openWith.hover();
    const applications = openWith.locator(':scope > .korvel-menu');
    await applications.locator('.korvel-menu-item', { hasText: 'Korvel Test Editor' }).waitFor();
    assert.equal(await applications.locator('.korvel-menu-item', { hasText: /^Other…$/ }).count(), 0);
    await menu.locator('.korvel-menu-item', { hasText: 'Copy Path' }).hover();
    await page.locator('.korvel-menu-item:visible', { hasText: /^Name$/ }).click();
    await page.locator('.korvel-menu-layer').waitFor({ state: 'detached' });
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'R&D.txt');

    // The background menu offers the clipboard's items after a Copy.
    await pick(page, 'left', [join(left, 'R&D.txt'), join(left, 'other.txt')]);
    await page.keyboard.press('Control+c');
    await page.click(grid('left'), { button: 'right', position: { x: 200, y: 300 } });
    await page.locator('.korvel-menu-layer').waitFor();
    const background = await page.locator('.korvel-menu-layer > .korvel-menu > .korvel-menu-item > .korvel-menu-text').allTextContents();
    assert.deepEqual(background.slice(0, 4), ['New Folder', 'New File', 'Paste 2 Items', 'Move 2 Items Here']);
    await page.keyboard.press('Escape');
  });
});

test('the sidebar lists the favorites, and a reorder by dragging survives a reload', async () => {
  await withPage(null, async (page, bridge) => {
    const names = () => page.locator('nav[aria-label="Sidebar"] [data-favorite] .name').allTextContents();
    await page.waitForSelector('nav[aria-label="Sidebar"] [data-favorite]');
    await page.waitForSelector(`${grid('left')}[data-dir="${home.home}"]`);
    await page.waitForSelector(`${grid('right')}[data-dir="${home.home}"]`);
    const before = await names();
    assert.deepEqual(before.slice(0, 4), ['home', 'Desktop', 'Documents', 'Downloads']);

    const favorite = (name) => `nav[aria-label="Sidebar"] [data-favorite]:has-text("${name}")`;
    const from = await center(page, favorite('Downloads'));
    const top = await page.locator(favorite('home')).boundingBox();
    await dragBetween(page, from, { x: from.x, y: top.y + 3 });
    assert.deepEqual((await names()).slice(0, 4), ['Downloads', 'home', 'Desktop', 'Documents']);
    // The release does not open the favorite.
    await roundTrip(page);
    assert.deepEqual(bridge.of('list_dir').filter((args) => args?.path === join(home.home, 'Downloads')), []);
    assert.equal(await page.locator(`${grid('left')}[data-dir="${home.home}"]`).count(), 1);

    await page.reload();
    await page.waitForSelector('nav[aria-label="Sidebar"] [data-favorite]');
    assert.deepEqual((await names()).slice(0, 4), ['Downloads', 'home', 'Desktop', 'Documents']);

    // A click opens a favorite in the active pane.
    await page.click(favorite('Documents'));
    await page.waitForSelector(`${grid('left')}[data-dir="${join(home.home, 'Documents')}"]`);
  });
});

test('F7 makes a folder named in place, and Ctrl+Z undoes the rename and then the folder', async () => {
  const { left, right } = folders('new-folder', ['x.txt']);
  mkdirSync(join(left, 'untitled folder'));
  await withPage({ left, right }, async (page) => {
    await page.click(row('left', join(left, 'x.txt')));
    await page.keyboard.press('F7');
    const field = page.locator(`${grid('left')} input`);
    await field.waitFor();
    assert.equal(existsSync(join(left, 'untitled folder 2')), true);
    await field.fill('made');
    await field.press('Enter');
    await page.waitForSelector(row('left', join(left, 'made')));
    assert.equal(existsSync(join(left, 'untitled folder 2')), false);

    await page.keyboard.press('Control+z');
    await page.waitForSelector(row('left', join(left, 'untitled folder 2')));
    assert.equal(existsSync(join(left, 'made')), false);
    await page.keyboard.press('Control+z');
    await page.waitForSelector(row('left', join(left, 'untitled folder 2')), { state: 'detached' });
    assert.deepEqual(readdirSync(left).sort(), ['untitled folder', 'x.txt']);
  });
});

test('Ctrl+W on a side’s only tab closes the window', async () => {
  const { left, right } = folders('close', ['x.txt']);
  await withPage({ left, right }, async (page) => {
    await page.click(row('left', join(left, 'x.txt')));
    await page.keyboard.press('Control+w');
    // A page the script did not open cannot close itself; the shell says so instead.
    await page.locator('.korvel-closed', { hasText: 'This window was closed.' }).waitFor();
  });
});

// Last: the undo fills the Trash, which other tests read.
test('F5 of many selected files selects every copy on the other side, and one Ctrl+Z takes the whole copy away', async () => {
  const names = Array.from({ length: 500 }, (_, index) => `f${String(index).padStart(3, '0')}.txt`);
  const { left, right } = folders('f5-many', names);
  const countsAre = (page, side, pattern) =>
    page.waitForFunction(
      ([selector, source]) => new RegExp(source).test(document.querySelector(selector)?.textContent?.trim() ?? ''),
      [`section[aria-label="${side} pane"] footer .counts`, pattern.source],
    );
  await withPage({ left, right }, async (page) => {
    await page.locator(grid('left')).click({ position: { x: 200, y: 5 } });
    await page.keyboard.press('Control+a');
    await page.keyboard.press('F5');
    await countsAre(page, 'right', /^500 of 500 items selected/);
    assert.deepEqual(readdirSync(right).sort(), names);
    await page.keyboard.press('Control+z');
    await until(() => readdirSync(right).length === 0, 'the copies gone');
    await countsAre(page, 'right', /^0 items/);
    assert.equal(readdirSync(left).length, names.length);
  });
});
