// The message dialogs that the serve host draws in the page: both buttons must stay legible
// whatever the interface's own button styles are.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { contrast } from './colours.mjs';
import { serveForFile } from './harness.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    writeFileSync(join(home.home, 'keep.txt'), 'keep');
  },
});

// Opens the page and asks the page's own confirm; answers its pending answer and its dialog.
async function openConfirm(page) {
  await page.goto(serve.url);
  await page.waitForSelector('[role="grid"]');
  const answer = page.evaluate(() => window.confirm('Go on?'));
  answer.catch(() => {});
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  return { answer, dialog };
}

test('a confirm shows Cancel and OK with legible text, and Cancel answers false', async () => {
  const page = await browser.newPage();
  try {
    const { answer, dialog } = await openConfirm(page);
    for (const name of ['Cancel', 'OK']) {
      const colours = await dialog.getByRole('button', { name }).evaluate((button) => {
        const style = getComputedStyle(button);
        return { fg: style.color, bg: style.backgroundColor };
      });
      assert.ok(contrast(colours.fg, colours.bg) >= 4.5, `${name}: ${colours.fg} on ${colours.bg}`);
    }
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await answer, false);
  } finally {
    await page.close();
  }
});

// Relative luminance of a computed `rgb(...)` colour, 0 (black) to 1 (white).
function lightness(text) {
  const [r, g, b] = text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

test('the page’s dialog and menu follow the window’s light or dark scheme', async () => {
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({ colorScheme: scheme });
    const page = await context.newPage();
    try {
      const { answer, dialog } = await openConfirm(page);
      const colours = await dialog.evaluate((element) => {
        const style = getComputedStyle(element);
        return { bg: style.backgroundColor, fg: style.color };
      });
      assert.equal(lightness(colours.bg) > 0.5, scheme === 'light', `${scheme}: ${colours.bg}`);
      assert.ok(contrast(colours.fg, colours.bg) >= 4.5, `${scheme}: ${colours.fg} on ${colours.bg}`);
      await page.keyboard.press('Escape');
      assert.equal(await answer, false);

      await page.locator('[role="grid"][data-pane="left"]').click({ button: 'right', position: { x: 200, y: 300 } });
      const menu = page.locator('.korvel-menu-layer > .korvel-menu');
      await menu.waitFor();
      const menuBg = await menu.evaluate((element) => getComputedStyle(element).backgroundColor);
      assert.equal(lightness(menuBg) > 0.5, scheme === 'light', `${scheme} menu: ${menuBg}`);
      await page.keyboard.press('Escape');
    } finally {
      await context.close();
    }
  }
});

test('Delete Immediately asks with Cancel focused, so Enter keeps the file', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(serve.url);
    const path = join(home.home, 'keep.txt');
    await page.click(`[role="grid"][data-pane="left"] [role="row"][data-path="${path}"]`);
    await page.keyboard.press('Shift+Delete');
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.ok(existsSync(path));
  } finally {
    await page.close();
  }
});

test('Delete Immediately draws Delete as a danger, while Move to Trash keeps the accent', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(serve.url);
    const path = join(home.home, 'keep.txt');
    await page.click(`[role="grid"][data-pane="left"] [role="row"][data-path="${path}"]`);
    const background = async (keys, name) => {
      await page.keyboard.press(keys);
      const dialog = page.getByRole('alertdialog');
      await dialog.waitFor();
      const colour = await dialog.getByRole('button', { name }).evaluate((button) => getComputedStyle(button).backgroundColor);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      return colour;
    };
    const danger = 'rgb(229, 72, 77)';
    assert.equal(await background('Shift+Delete', 'Delete'), danger);
    assert.notEqual(await background('Delete', 'Move to Trash'), danger);
    assert.ok(existsSync(path));
  } finally {
    await page.close();
  }
});
