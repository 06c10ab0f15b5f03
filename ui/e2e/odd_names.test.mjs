// Names that are not UTF-8 through the real interface in Chromium against `korvel --serve` on a
// temporary home: the rows show U+FFFD for the ill-formed bytes, and every action taken on such a
// row reaches the item under its real bytes on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempHome, serveForFile, startServe, waitFor } from './harness.mjs';

let home;
let serve;
let browser;
serveForFile((started) => ({ home, serve, browser } = started));

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (side, path) => `${grid(side)} [role="row"][data-path="${path}"]`;

// A path below `folder` through names given as raw bytes (arrays) or text.
const bytePath = (folder, ...names) =>
  Buffer.concat([Buffer.from(folder), ...names.flatMap((name) => [Buffer.from('/'), Buffer.from(name)])]);
// The names of a folder as hex, sorted, so bytes that are not UTF-8 compare exactly.
const hexNames = (folder) => readdirSync(folder, { encoding: 'buffer' }).map((name) => name.toString('hex')).sort();

async function withPage(panes, body) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  await context.addInitScript((state) => {
    if (!localStorage.getItem('korvel.state.v1')) localStorage.setItem('korvel.state.v1', JSON.stringify(state));
  }, { left: { path: panes.left }, right: { path: panes.right }, active: 'left' });
  const page = await context.newPage();
  try {
    await page.goto(serve.url);
    await page.waitForSelector(`${grid('left')}[data-dir="${panes.left}"]`);
    await page.waitForSelector(`${grid('right')}[data-dir="${panes.right}"]`);
    return await body(page);
  } finally {
    await context.close();
  }
}

// Opens the terminal panel and waits for the shell's prompt.
async function openTerminal(page) {
  await page.keyboard.press('F4');
  await page.locator('[role="region"][aria-label="Terminal"]').waitFor();
  await page.waitForFunction(() => /[$#]\s*$/.test(document.querySelector('.xterm-rows')?.innerText ?? ''));
}

// Types a line into the shell and waits for a line of the screen that `expected` matches.
async function runInTerminal(page, line, expected) {
  await page.locator('.xterm-helper-textarea').focus();
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    (source) => new RegExp(source, 'm').test(document.querySelector('.xterm-rows')?.innerText ?? ''),
    expected.source,
  );
}

async function pick(page, side, paths) {
  await page.click(row(side, paths[0]));
  for (const path of paths.slice(1)) await page.click(row(side, path), { modifiers: ['Control'] });
}

test('rows show U+FFFD for bytes that are not UTF-8; open, copy, rename, Trash and undo reach the real bytes, and a rename keeps them', async () => {
  const left = join(home.home, 'odd', 'left');
  const right = join(home.home, 'odd', 'right');
  mkdirSync(left, { recursive: true });
  mkdirSync(right, { recursive: true });
  writeFileSync(bytePath(left, [0xff]), 'file ff');
  mkdirSync(bytePath(left, [0xfe, 0xfd]));
  writeFileSync(bytePath(left, [0xfe, 0xfd], 'inner.txt'), 'inner');
  const file = join(left, '\uFFFD');
  const folder = join(left, '\uFFFD\uFFFD');

  await withPage({ left, right }, async (page) => {
    assert.equal(await page.locator(`${row('left', file)} .label`).textContent(), '\uFFFD');
    assert.equal(await page.locator(`${row('left', folder)} .label`).textContent(), '\uFFFD\uFFFD');

    // Opening the folder lists what its real bytes hold; Backspace comes back.
    await page.dblclick(row('left', folder));
    await page.waitForSelector(row('left', join(folder, 'inner.txt')));
    await page.keyboard.press('Backspace');
    await page.waitForSelector(row('left', file));

    // F5 copies both, under their bytes, the folder with its content.
    await pick(page, 'left', [file, folder]);
    await page.keyboard.press('F5');
    await page.waitForSelector(row('right', join(right, '\uFFFD')));
    await page.waitForSelector(row('right', join(right, '\uFFFD\uFFFD')));
    assert.deepEqual(hexNames(right), ['fefd', 'ff']);
    assert.equal(readFileSync(bytePath(right, [0xff]), 'utf8'), 'file ff');
    assert.equal(readFileSync(bytePath(right, [0xfe, 0xfd], 'inner.txt'), 'utf8'), 'inner');

    // F2 gives the copied file a valid name.
    await page.click(row('right', join(right, '\uFFFD')));
    await page.keyboard.press('F2');
    const editor = page.locator(`${grid('right')} input[aria-label="Name"]`);
    await editor.waitFor();
    await editor.fill('fixed.txt');
    await editor.press('Enter');
    await page.waitForSelector(row('right', join(right, 'fixed.txt')));
    assert.deepEqual(hexNames(right), [Buffer.from('fixed.txt').toString('hex'), 'fefd']);
    assert.equal(readFileSync(join(right, 'fixed.txt'), 'utf8'), 'file ff');

    // An ending added with F2 leaves the bytes shown as U+FFFD as they were; Ctrl+Z takes it off.
    const copied = join(right, '\uFFFD\uFFFD');
    await page.click(row('right', copied));
    await page.keyboard.press('F2');
    await editor.waitFor();
    await editor.press('End');
    await editor.pressSequentially('_x');
    await editor.press('Enter');
    await page.waitForSelector(row('right', `${copied}_x`));
    assert.deepEqual(hexNames(right), [Buffer.from('fixed.txt').toString('hex'), 'fefd5f78']);
    await page.keyboard.press('Control+z');
    await page.waitForSelector(row('right', copied));
    assert.deepEqual(hexNames(right), [Buffer.from('fixed.txt').toString('hex'), 'fefd']);

    // Delete moves the originals to the Trash; Ctrl+Z puts them back under their bytes.
    const trash = join(home.env.XDG_DATA_HOME, 'Trash', 'files');
    await pick(page, 'left', [file, folder]);
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog').waitFor();
    await page.locator('.korvel-dialog-ok').click();
    await page.waitForSelector(row('left', file), { state: 'detached' });
    await page.waitForSelector(row('left', folder), { state: 'detached' });
    assert.deepEqual(hexNames(left), []);
    assert.equal(hexNames(trash).length, 2);

    await page.keyboard.press('Control+z');
    await page.waitForSelector(row('left', file));
    await page.waitForSelector(row('left', folder));
    assert.deepEqual(hexNames(left), ['fefd', 'ff']);
    assert.equal(readFileSync(bytePath(left, [0xfe, 0xfd], 'inner.txt'), 'utf8'), 'inner');
    assert.deepEqual(hexNames(trash), []);
    // The records go once the items are back.
    const info = join(home.env.XDG_DATA_HOME, 'Trash', 'info');
    await waitFor(() => hexNames(info).length === 0, 'the Trash records to go');
  });
});

test('a pane on a folder whose name is not UTF-8 refreshes when a file appears, and a terminal opened there starts in it', async () => {
  const base = join(home.home, 'odd-live');
  mkdirSync(bytePath(base, [0xff]), { recursive: true });
  writeFileSync(bytePath(base, [0xff], 'marker'), 'inside-the-folder\n');
  const folder = join(base, '\uFFFD');

  await withPage({ left: folder, right: base }, async (page) => {
    await page.waitForSelector(row('left', join(folder, 'marker')));
    // The pane asked for its watch when the listing came; asking again and awaiting the answer
    // makes sure the watch is in place before the file is made.
    assert.equal(await page.evaluate((path) => window.__KORVEL__.invoke('watch_dir', { pane: 'left', path }), folder), null);
    writeFileSync(bytePath(base, [0xff], 'new.txt'), 'x');
    await page.waitForSelector(row('left', join(folder, 'new.txt')));

    await openTerminal(page);
    await runInTerminal(page, 'cat marker', /^inside-the-folder$/);
  });
});

// readline in the C locale may turn the bytes of accented letters typed on its line into Escape
// and a key, so the pane's change of folder must reach it in plain ASCII. An empty inputrc keeps the
// system's readline settings out of it; no history file, which a hung-up bash would write while
// the home is being removed.
test('bash in the C locale follows the pane into a folder with accented letters', async () => {
  const shellHome = makeTempHome();
  const target = join(shellHome.home, 'ÍÞ£');
  mkdirSync(target);
  const inputrc = join(shellHome.root, 'inputrc');
  writeFileSync(inputrc, '');
  const locale = { LANG: 'C', LC_ALL: undefined, LC_CTYPE: undefined, LANGUAGE: undefined, SHELL: '/bin/bash', INPUTRC: inputrc, HISTFILE: '' };
  const shellServe = await startServe({ ...shellHome.env, ...locale });
  const context = await browser.newContext({ viewport: { width: 1300, height: 820 } });
  try {
    const page = await context.newPage();
    const moves = [];
    page.on('websocket', (socket) => socket.on('framesent', ({ payload }) => {
      if (String(payload).includes('"term_cd"')) moves.push(payload);
    }));
    const screen = () => page.evaluate(() => document.querySelector('.xterm-rows')?.innerText ?? '');
    await page.goto(shellServe.url);
    await page.waitForSelector(`${grid('left')}[data-dir="${shellHome.home}"]`);
    await openTerminal(page);
    // The panel records the shell's folder once its first output settles; a move before that is not followed.
    await runInTerminal(page, 'echo "locale=$LANG:${LC_ALL-}"', /^locale=C:$/);

    const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
    const box = await bar.boundingBox();
    await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
    const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
    await field.fill(target);
    await field.press('Enter');
    await page.waitForSelector(`${grid('left')}[data-dir="${target}"]`);
    for (const end = Date.now() + 10000; moves.length === 0; ) {
      if (Date.now() > end) throw new Error('the pane’s move never reached the shell');
      await new Promise((resolve) => setTimeout(resolve, 25));
    }

    await page.locator('.xterm-helper-textarea').focus();
    await page.keyboard.type('echo "at=$PWD"');
    await page.keyboard.press('Enter');
    await page.waitForFunction((expected) => (document.querySelector('.xterm-rows')?.innerText ?? '').includes(expected), `at=${target}`);
    assert.doesNotMatch(await screen(), /command not found|No such file/);
    // The line came in ASCII: the running bash was recognised as knowing $'…'.
    assert.match(await screen(), /cd -- \$'[^'\n]*\/\\303\\215\\303\\236\\302\\243'/);
  } finally {
    await context.close();
    await shellServe.stop();
    shellHome.cleanup();
  }
});

test('two names that show alike are listed, suggested and summed up, and an action on them is refused', async () => {
  const left = join(home.home, 'alike', 'left');
  const right = join(home.home, 'alike', 'right');
  mkdirSync(bytePath(left, [0xff]), { recursive: true });
  mkdirSync(bytePath(left, [0xfe]));
  mkdirSync(right, { recursive: true });
  writeFileSync(join(left, 'plain.txt'), 'plain');
  const alike = row('left', join(left, '\uFFFD'));
  await withPage({ left, right }, async (page) => {
    await page.waitForSelector(row('left', join(left, 'plain.txt')));
    assert.deepEqual(await page.locator(`${alike} .label`).allTextContents(), ['\uFFFD', '\uFFFD']);

    await page.keyboard.press('Control+KeyL');
    await page.locator('section[aria-label="left pane"] input[aria-label="Location"]').fill(`${left}/`);
    const options = page.locator('section[aria-label="left pane"] .suggestions [role="option"]');
    await options.nth(1).waitFor();
    assert.equal(await options.count(), 2);
    await page.keyboard.press('Escape');

    // One click selects both rows, since they show as one location.
    await page.locator(alike).first().click();
    await page.keyboard.press('F5');
    await page.locator('.toast .message', {
      hasText: '“\uFFFD” could be more than one item in its folder, so Korvel won’t guess. Rename one of them in another program first.',
    }).waitFor();
    assert.deepEqual(hexNames(right), []);
    assert.deepEqual(hexNames(left), [Buffer.from('plain.txt').toString('hex'), 'fe', 'ff']);

    await page.getByRole('button', { name: 'Show Preview' }).click();
    await page.locator('aside[aria-label="Information"] .heading', { hasText: '2 items' }).waitFor();
  });
});

test('Keep Both and Duplicate number a name that is not UTF-8 under its own bytes', async () => {
  const left = join(home.home, 'keep', 'left');
  const right = join(home.home, 'keep', 'right');
  mkdirSync(left, { recursive: true });
  mkdirSync(right, { recursive: true });
  const name = Buffer.from([0x61, 0xff, 0x2e, 0x74, 0x78, 0x74]); // a, 0xFF, ".txt"
  const numbered = Buffer.from([0x61, 0xff, 0x20, 0x32, 0x2e, 0x74, 0x78, 0x74]); // a, 0xFF, " 2.txt"
  writeFileSync(bytePath(left, name), 'new');
  writeFileSync(bytePath(right, name), 'old');
  const shown = 'a\uFFFD.txt';
  const hex = (names) => names.map((bytes) => bytes.toString('hex')).sort();

  await withPage({ left, right }, async (page) => {
    await page.click(row('left', join(left, shown)));
    await page.keyboard.press('F5');
    const question = page.getByRole('dialog', { name: `“${shown}” already exists` });
    await question.waitFor();
    await question.getByRole('button', { name: 'Keep Both' }).click();
    await page.waitForSelector(row('right', join(right, 'a\uFFFD 2.txt')));
    assert.deepEqual(hexNames(right), hex([name, numbered]));
    assert.equal(readFileSync(bytePath(right, numbered), 'utf8'), 'new');
    assert.equal(readFileSync(bytePath(right, name), 'utf8'), 'old');

    await page.click(row('left', join(left, shown)));
    await page.keyboard.press('Control+KeyD');
    await page.waitForSelector(row('left', join(left, 'a\uFFFD 2.txt')));
    assert.deepEqual(hexNames(left), hex([name, numbered]));
    assert.equal(readFileSync(bytePath(left, numbered), 'utf8'), 'new');
  });
});
