// Undo of a Move to Trash in Chromium against `korvel --serve`, with the Trash of a temporary
// home: a put back refused because another item took the name keeps its step, and once the name is
// free the next Ctrl+Z puts the item back rather than undoing the step before it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, waitFor, withPage } from './harness.mjs';

let home;
let serve;
let browser;
// The longest names there are, in bytes: one more than the Trash's record leaves room for.
const longNames = ['x'.repeat(255), `${'\u00E9'.repeat(127)}y`];

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    const folder = join(home.home, 'work');
    mkdirSync(folder);
    writeFileSync(join(folder, 'todo.txt'), 'the list');
    writeFileSync(join(folder, 'plan.txt'), 'the plan');
    const long = join(home.home, 'long');
    mkdirSync(long);
    for (const name of longNames) writeFileSync(join(long, name), `${name.length} characters`);
  },
});

const row = (path) => `[role="grid"][data-pane="left"] [role="row"][data-path="${path}"]`;

test('a put back refused because the name is taken is tried again by Ctrl+Z once the name is free', async () => {
  const folder = join(home.home, 'work');
  const todo = join(folder, 'todo.txt');
  const trash = join(home.env.XDG_DATA_HOME, 'Trash', 'files');
  const trashed = () => (existsSync(trash) ? readdirSync(trash).map((name) => readFileSync(join(trash, name), 'utf8')) : []);
  const ready = `${paneListing('left', folder)} [role="row"]`;
  await withPage(browser, serve.url, { panes: { left: folder, right: home.home }, ready }, async (page) => {
    // The step before: plan.txt renamed.
    await page.click(row(join(folder, 'plan.txt')));
    await page.keyboard.press('F2');
    await page.locator('input[aria-label="Name"]').waitFor();
    await page.keyboard.type('plans');
    await page.keyboard.press('Enter');
    await page.waitForSelector(row(join(folder, 'plans.txt')));

    await page.click(row(todo));
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog').waitFor();
    await page.keyboard.press('Enter');
    await page.waitForSelector(row(todo), { state: 'detached' });
    assert.deepEqual(trashed(), ['the list']);

    // Another todo.txt takes the name: the put back is refused, and says what is left to do.
    writeFileSync(todo, 'a new list');
    await page.waitForSelector(row(todo));
    await page.keyboard.press('Control+z');
    await page
      .getByRole('status')
      .getByText(`“${todo}” already exists. It’s still in the Trash: Undo can put it back once the name is free.`)
      .waitFor();
    assert.equal(readFileSync(todo, 'utf8'), 'a new list');
    assert.deepEqual(trashed(), ['the list']);

    // The name freed, Ctrl+Z tries the same step again; the rename before it stays.
    unlinkSync(todo);
    await page.waitForSelector(row(todo), { state: 'detached' });
    await page.keyboard.press('Control+z');
    await waitFor(() => existsSync(todo) && readFileSync(todo, 'utf8') === 'the list', 'todo.txt put back');
    await page.waitForSelector(`${row(todo)}[aria-selected="true"]`);
    assert.deepEqual(trashed(), []);
    assert.deepEqual(readdirSync(folder).sort(), ['plans.txt', 'todo.txt']);

    // Then the rename.
    await page.keyboard.press('Control+z');
    await page.waitForSelector(row(join(folder, 'plan.txt')));
    assert.deepEqual(readdirSync(folder).sort(), ['plan.txt', 'todo.txt']);
  });
});

test('names of 255 bytes go to the Trash and come back with Ctrl+Z', async () => {
  const folder = join(home.home, 'long');
  const trash = join(home.env.XDG_DATA_HOME, 'Trash');
  const [plain, accented] = longNames.map((name) => join(folder, name));
  const ready = `${paneListing('left', folder)} [role="row"]`;
  await withPage(browser, serve.url, { panes: { left: folder, right: home.home }, ready }, async (page) => {
    await page.click(row(plain));
    await page.click(row(accented), { modifiers: ['Control'] });
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog').waitFor();
    await page.keyboard.press('Enter');
    await page.waitForSelector(row(plain), { state: 'detached' });
    await page.waitForSelector(row(accented), { state: 'detached' });
    assert.deepEqual(readdirSync(folder), []);
    // Shortened in the Trash, so that each record's name fits beside it.
    const inTrash = readdirSync(join(trash, 'files')).sort();
    assert.deepEqual(inTrash, ['x'.repeat(245), '\u00E9'.repeat(122)].sort());
    assert.deepEqual(readdirSync(join(trash, 'info')).sort(), inTrash.map((name) => `${name}.trashinfo`));

    await page.keyboard.press('Control+z');
    await page.waitForSelector(row(plain));
    await page.waitForSelector(row(accented));
    assert.deepEqual(readdirSync(folder).sort(), [...longNames].sort());
    assert.equal(readFileSync(plain, 'utf8'), '255 characters');
    assert.equal(readFileSync(accented, 'utf8'), '128 characters');
    assert.deepEqual(readdirSync(join(trash, 'files')), []);
    await waitFor(() => readdirSync(join(trash, 'info')).length === 0, 'the Trash records to go');
  });
});
