// Text fields and the keyboard focus in Chromium against `korvel --serve`, driven by keys: undo
// and redo in a field walk only the typing since the program last set it, and no other field's;
// the focus never falls to the page's body when a field or a row closes; and the Keyboard tab
// lists no command that has nothing to do here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage } from './harness.mjs';

let home;
let serve;
let browser;
let folder;

serveForFile(
  (started) => ({ home, serve, browser } = started),
  {
    prepare: (made) => {
      folder = join(made.home, 'names');
      mkdirSync(folder);
      for (const name of ['a.txt', 'b.txt']) writeFileSync(join(folder, name), name);
    },
  },
);

const open = (body) =>
  withPage(browser, serve.url, { panes: { left: folder, right: home.home }, ready: paneListing('left', folder) }, body);

const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return {
      tag: element?.tagName ?? null,
      label: element?.getAttribute('aria-label') ?? element?.getAttribute('role') ?? null,
      value: element?.value ?? null,
      selected: element?.value === undefined ? null : [element.selectionStart, element.selectionEnd],
    };
  });

test('undo and redo in a filter walk only the typing since it was cleared, and never another field’s', async () => {
  await open(async (page) => {
    const leftFilter = page.locator('[data-filter="left"]');
    const rightFilter = page.locator('[data-filter="right"]');
    await rightFilter.click();
    await page.keyboard.type('zz');
    await leftFilter.click();
    await page.keyboard.type('abc');
    await page.keyboard.press('Escape');
    assert.equal(await leftFilter.inputValue(), '');
    // Escape gives the list the focus, not the page's body.
    assert.equal((await focused(page)).label, 'grid');

    await leftFilter.click();
    await page.keyboard.type('q');
    const seen = [];
    for (const chord of ['Control+KeyZ', 'Control+KeyZ', 'Control+KeyZ', 'Control+Shift+KeyZ', 'Control+Shift+KeyZ']) {
      await page.keyboard.press(chord);
      seen.push(await leftFilter.inputValue());
    }
    assert.deepEqual(seen, ['', '', '', 'q', 'q']);
    assert.equal(await rightFilter.inputValue(), 'zz');
    // The list follows the field: the one row that matches "q" is none, and the message says so.
    assert.equal(await page.locator(`${paneListing('left', folder)} [role="row"]`).count(), 0);
    await page.getByText('No items match “q”').waitFor();
    await page.keyboard.press('Control+KeyZ');
    await page.locator(`${paneListing('left', folder)} [role="row"]`).first().waitFor();
  });
});

test('a rename that fails keeps the field open on the typed name, selected, and Escape gives the list the focus', async () => {
  await open(async (page) => {
    await page.click(`${paneListing('left', folder)} [role="row"][data-path="${join(folder, 'a.txt')}"]`);
    await page.keyboard.press('F2');
    const field = page.locator('input[aria-label="Name"]');
    await field.waitFor();
    await page.keyboard.press('Control+KeyA');
    await page.keyboard.type('b.txt');
    await page.keyboard.press('Enter');
    await page.getByText(/b\.txt” already exists/).first().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Name');
    assert.deepEqual(await focused(page), { tag: 'INPUT', label: 'Name', value: 'b.txt', selected: [0, 5] });

    await page.keyboard.press('Escape');
    await field.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'grid');
    assert.equal(await page.getAttribute('[role="grid"]:focus', 'data-pane'), 'left');
  });
});

test('Escape on a shortcut’s question puts the focus back on its chip, and Go lists no Applications', async () => {
  await open(async (page) => {
    const popup = page.context().waitForEvent('page');
    await page.evaluate(() => window.__KORVEL__.invoke('open_settings', { tab: 'keyboard' }));
    const settings = await popup;
    await settings.waitForSelector('[data-command="home"]');
    assert.equal(await settings.locator('[data-command="applications"]').count(), 0);

    const row = settings.locator('[data-command="openSettings"]');
    await row.getByRole('button', { name: 'Ctrl+,', exact: true }).click();
    await settings.waitForFunction(() => document.activeElement?.textContent === 'Type a shortcut…');
    await settings.keyboard.press('F4');
    await row.getByRole('alert').waitFor();
    assert.equal(await settings.evaluate(() => document.activeElement?.textContent), 'Use Here');
    await settings.keyboard.press('Escape');
    await row.getByRole('alert').waitFor({ state: 'detached' });
    await settings.waitForFunction(() => document.activeElement?.textContent === 'Ctrl+,');
    assert.equal(await settings.evaluate(() => document.activeElement?.closest('[data-command]')?.dataset.command), 'openSettings');
  });
});
