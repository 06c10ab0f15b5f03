// The settings window in Chromium against `korvel --serve`, opened from the main window's toolbar
// as a user opens it: its tabs, the keyboard editor, and preferences that reach the main window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, launchBrowser, makeTempHome, startServe } from './harness.mjs';

let home;
let serve;
let browser;

before(async () => {
  home = makeTempHome();
  mkdirSync(join(home.home, 'Documents'));
  writeFileSync(join(home.home, '.hidden-note'), 'x');
  writeFileSync(join(home.home, 'plain.txt'), 'x');
  serve = await startServe(home.env);
  browser = await launchBrowser();
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (side, path) => `${grid(side)} [role="row"][data-path="${path}"]`;

// The main window with both panes listed, and the settings window opened by the back end.
async function withWindows(tab, body) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 800 } });
  try {
    const main = await context.newPage();
    await main.goto(serve.url);
    for (const side of ['left', 'right']) await main.waitForSelector(row(side, join(home.home, 'plain.txt')));
    const popup = context.waitForEvent('page');
    await main.evaluate((name) => window.__KORVEL__.invoke('open_settings', { tab: name }), tab);
    const settings = await popup;
    await settings.waitForSelector('[data-settings-tab]');
    return await body({ main, settings });
  } finally {
    await context.close();
  }
}

const commandRow = (page, name) => page.locator(`[data-command="${name}"]`);

async function chips(page, name) {
  return commandRow(page, name).locator('[title="Change"], [title="The system’s own shortcut"]').allTextContents();
}

test('the tab comes from the address, and a tab the window has not got shows General', async () => {
  await withWindows('keyboard', async ({ settings }) => {
    assert.equal(await settings.getAttribute('[data-settings-tab]', 'data-settings-tab'), 'keyboard');
    assert.equal(await settings.getByRole('button', { name: 'Keyboard' }).getAttribute('aria-pressed'), 'true');
    await settings.getByRole('searchbox', { name: 'Search shortcuts' }).waitFor();
    await settings.evaluate(() => (location.hash = '#settings/bogus'));
    await settings.evaluate(() => (location.hash = '#settings/updates'));
    await settings.getByText('Look for new versions once a day').waitFor();
    await settings.evaluate(() => (location.hash = '#settings/bogus'));
    await settings.reload();
    await settings.getByText('When Korvel opens:').waitFor();
    assert.equal(await settings.getAttribute('[data-settings-tab]', 'data-settings-tab'), 'general');
  });
});

test('F4 recorded for Settings asks, and Use Here moves it away from the terminal', async () => {
  await withWindows('keyboard', async ({ main, settings }) => {
    const terminalButton = main.locator('button[aria-label="Show Terminal"]');
    assert.equal(await terminalButton.getAttribute('title'), 'Show Terminal (F4)');

    await settings.getByRole('button', { name: 'Add a shortcut for Settings…' }).click();
    await settings.getByText('Type a shortcut…').waitFor();
    await settings.keyboard.press('Shift');
    await settings.getByText('Type a shortcut…').waitFor();
    await settings.keyboard.press('F4');
    const question = commandRow(settings, 'openSettings').getByRole('alert');
    assert.equal(await question.locator('span').textContent(), 'F4 is used by “Show Terminal”.');
    await question.getByRole('button', { name: 'Use Here' }).click();
    assert.deepEqual(await chips(settings, 'openSettings'), ['Ctrl+,', 'F4']);
    assert.deepEqual(await chips(settings, 'toggleTerminal'), ['Ctrl+`']);

    // The main window takes the new bindings at once: F4 no longer toggles the terminal.
    await main.waitForFunction(
      () => document.querySelector('button[aria-label="Show Terminal"]')?.title === 'Show Terminal (Ctrl+`)',
    );
    await main.bringToFront();
    await main.keyboard.press('F4');
    await main.keyboard.press('Control+Backquote');
    await main.locator('button[aria-label="Hide Terminal"]').waitFor();
    await main.keyboard.press('Control+Backquote');
    await terminalButton.waitFor();

    const restore = settings.getByRole('button', { name: 'Restore Defaults' });
    await restore.click();
    assert.deepEqual(await chips(settings, 'toggleTerminal'), ['F4', 'Ctrl+`']);
    assert.equal(await restore.isDisabled(), true);
  });
});

test('a plain letter is refused, Ctrl+W while recording is a chord, and Ctrl+W closes the window', async () => {
  await withWindows('keyboard', async ({ settings }) => {
    await settings.getByRole('button', { name: 'Add a shortcut for New Tab' }).click();
    await settings.keyboard.press('a');
    const problem = commandRow(settings, 'newTab').getByRole('alert');
    assert.equal(await problem.locator('span').textContent(), 'A: Add Ctrl or Alt: plain letters jump to file names.');
    await problem.getByRole('button', { name: 'OK' }).click();

    await settings.getByRole('button', { name: 'Add a shortcut for Refresh' }).click();
    await settings.keyboard.press('Control+KeyW');
    const question = commandRow(settings, 'refresh').getByRole('alert');
    assert.equal(await question.locator('span').textContent(), 'Ctrl+W is used by “Close Tab”.');
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    // Escape cancels the question too.
    await settings.getByRole('button', { name: 'Add a shortcut for Refresh' }).click();
    await settings.keyboard.press('Control+KeyW');
    await question.waitFor();
    await settings.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });

    // A click elsewhere ends a recording.
    await settings.getByRole('button', { name: 'Add a shortcut for Refresh' }).click();
    await settings.getByRole('heading', { name: 'View' }).click();
    assert.equal(await settings.getByText('Type a shortcut…').count(), 0);

    const search = settings.getByRole('searchbox', { name: 'Search shortcuts' });
    await search.fill('zoom');
    assert.deepEqual(await settings.locator('[data-command]').evaluateAll((rows) => rows.map((r) => r.dataset.command)), [
      'zoomIn',
      'zoomOut',
    ]);
    await search.fill('xyz');
    await settings.getByText('No commands match “xyz”.').waitFor();

    // The window was opened by the main page, so it can close itself.
    const closed = settings.waitForEvent('close');
    // The page may be gone before the press has been acknowledged.
    await settings.keyboard.press('Control+KeyW').catch(() => {});
    await closed;
  });
});

// Chromium on Linux gives Ctrl+Z and Ctrl+Shift+Z their editing commands in the browser, from the
// desktop's key bindings, which a headless browser has not got: the keys are sent with the commands
// as it sends them, and the page must leave them to the field. Chromium may undo typing a few
// letters at a time.
test('Ctrl+Z and Ctrl+Shift+Z in the search field undo and redo the typing', async () => {
  await withWindows('keyboard', async ({ settings }) => {
    await settings.getByRole('searchbox', { name: 'Search shortcuts' }).click();
    await settings.keyboard.type('zoom');
    const cdp = await settings.context().newCDPSession(settings);
    const value = () => settings.evaluate(() => document.activeElement?.value);
    // Answers once the page has had the key (Ctrl is 2 in the modifiers, Shift 8).
    const press = async (modifiers, command) => {
      const key = { key: modifiers & 8 ? 'Z' : 'z', code: 'KeyZ', windowsVirtualKeyCode: 90, modifiers };
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key, commands: [command] });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    };
    for (let pressed = 0; pressed < 'zoom'.length && (await value()) !== ''; pressed += 1) await press(2, 'undo');
    assert.equal(await value(), '');
    for (let pressed = 0; pressed < 'zoom'.length && (await value()) !== 'zoom'; pressed += 1) await press(2 | 8, 'redo');
    assert.equal(await value(), 'zoom');
  });
});

test('turning hidden files on and off here changes both panes of the main window at once', async () => {
  await withWindows('general', async ({ main, settings }) => {
    const hidden = join(home.home, '.hidden-note');
    const box = settings.getByRole('checkbox', { name: 'Hidden files' });
    assert.equal(await box.isChecked(), false);
    await box.check();
    for (const side of ['left', 'right']) await main.waitForSelector(row(side, hidden));
    await box.uncheck();
    for (const side of ['left', 'right']) await main.waitForSelector(row(side, hidden), { state: 'detached' });

    // A change made in the main window shows here.
    await main.evaluate(() => {
      const stored = JSON.parse(localStorage.getItem('korvel.prefs.v1') ?? '{}');
      localStorage.setItem('korvel.prefs.v1', JSON.stringify({ ...stored, confirmTrash: false }));
      return window.__KORVEL__.emit('prefs-changed');
    });
    const trash = settings.getByRole('checkbox', { name: 'Ask before moving items to the Trash' });
    await settings.waitForFunction(() => {
      const label = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('Ask before moving'));
      return label?.querySelector('input')?.checked === false;
    });
    assert.equal(await trash.isChecked(), false);
  });
});
