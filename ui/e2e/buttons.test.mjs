// A button that cannot be pressed must look so: the batch-rename dialog's Rename stays disabled
// until a rule changes a name, and must not look like the enabled Cancel beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile } from './harness.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    for (const name of ['a1.txt', 'a2.txt']) writeFileSync(join(home.home, name), name);
  },
});

const opacity = (locator) => locator.evaluate((element) => Number(getComputedStyle(element).opacity));

test('a disabled dialog button is drawn dimmed, and regains full strength once enabled', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(serve.url);
    const row = (name) => page.locator(`[role="grid"][data-pane="left"] [role="row"][data-path="${join(home.home, name)}"]`);
    await row('a1.txt').click();
    await row('a2.txt').click({ modifiers: ['Shift'] });
    await page.keyboard.press('F2');
    const dialog = page.getByRole('dialog');
    const rename = dialog.getByRole('button', { name: 'Rename', exact: true });
    await dialog.getByText('No names change yet.').waitFor();
    assert.equal(await rename.isDisabled(), true);
    assert.ok((await opacity(rename)) < 0.6, 'disabled Rename looks pressable');
    assert.equal(await opacity(dialog.getByRole('button', { name: 'Cancel' })), 1);

    await dialog.getByLabel('Find').fill('a');
    await dialog.getByLabel('Replace with').fill('b');
    await page.waitForFunction(() => !document.querySelector('[role="dialog"] button.primary')?.disabled);
    assert.equal(await opacity(rename), 1);
  } finally {
    await page.close();
  }
});
