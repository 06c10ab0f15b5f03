// Ctrl+Z and Ctrl+Shift+Z in the text fields of both desktop windows undo and redo the typing. The
// two keys are pressed on the virtual X display, as a user presses them: the driver's own keys
// reach the page past GTK, where the desktop window binds them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { korvelBinary, makeTempHome } from './harness.mjs';
import {
  desktopEnv, displayWindows, element, keys, startDisplay, startSession, typeKeys, waitFor, which,
} from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver', 'xdotool'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

const focusedValue = `async () => document.activeElement?.value ?? null`;

test('Ctrl+Z and Ctrl+Shift+Z undo and redo the typing in both desktop windows', { skip, timeout: 150000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(korvelBinary(), desktopEnv(home, display));
    // With no window manager, the keys go to the window under the pointer.
    const pressIn = (title, keysym) => {
      const window = displayWindows(display).find((shown) => shown.title === title);
      assert.ok(window, `no window “${title}” on the display`);
      const env = { ...process.env, DISPLAY: display };
      execFileSync('xdotool', ['mousemove', String(window.x + 40), String(window.y + window.height - 40)], { env });
      execFileSync('xdotool', ['key', keysym], { env });
    };
    const valueBecomes = (expected, what) =>
      waitFor(async () => (await session.run(focusedValue)).value === expected, what, 15000);

    // The main window's location field, opened with the page's own Ctrl+L.
    const shown = await waitFor(async () => (await session.run(
      `async () => document.querySelector('[role="grid"][data-pane="left"]')?.dataset.dir`)).value, 'the main page');
    await session.call('POST', `/element/${await element(session, '[role="grid"][data-pane="left"]')}/click`, {});
    await session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: keys.Control }, { type: 'keyDown', value: 'l' }, { type: 'keyUp', value: 'l' }, { type: 'keyUp', value: keys.Control },
    ] }] });
    await waitFor(async () => (await session.run(`async () => document.activeElement?.getAttribute('aria-label') === 'Location'`)).value,
      'the location field');
    await valueBecomes(shown, 'the location field to show the folder');
    await typeKeys(session, '/typed');
    await valueBecomes('/typed', 'the typing');
    pressIn('Korvel', 'ctrl+z');
    await valueBecomes(shown, 'Ctrl+Z to undo the typing in the main window');
    pressIn('Korvel', 'ctrl+shift+z');
    await valueBecomes('/typed', 'Ctrl+Shift+Z to redo it');

    // Undo and redo in the filter walk only what was typed since the program emptied it, and never
    // reach into another field. A key's release follows whatever its press set off.
    await session.run(`async () => {
      window.__released = 0;
      window.addEventListener('keyup', () => (window.__released += 1), true);
    }`);
    const filterValue = async (side) => (await session.run(`async (side) => document.querySelector(\`[data-filter="\${side}"]\`).value`, side)).value;
    const pressed = async (keysym) => {
      const before = (await session.run(`async () => window.__released`)).value;
      pressIn('Korvel', keysym);
      await waitFor(async () => (await session.run(`async () => window.__released`)).value > before, `${keysym} to be handled`);
      return filterValue('left');
    };
    await session.call('POST', `/element/${await element(session, '[data-filter="right"]')}/click`, {});
    await typeKeys(session, 'zz');
    await session.call('POST', `/element/${await element(session, '[data-filter="left"]')}/click`, {});
    await typeKeys(session, 'abc');
    await valueBecomes('abc', 'the typing in the filter');
    await typeKeys(session, keys.Escape);
    await waitFor(async () => (await session.run(`async () => document.activeElement?.getAttribute('role')`)).value === 'grid',
      'Escape to give the list the focus');
    await session.call('POST', `/element/${await element(session, '[data-filter="left"]')}/click`, {});
    await typeKeys(session, 'q');
    await valueBecomes('q', 'the typing after the filter was emptied');
    const seen = [];
    for (const keysym of ['ctrl+z', 'ctrl+z', 'ctrl+z', 'ctrl+shift+z', 'ctrl+shift+z']) seen.push(await pressed(keysym));
    assert.deepEqual(seen, ['', '', '', 'q', 'q']);
    assert.equal(await filterValue('right'), 'zz');

    // The settings window's search field.
    const opened = await session.run(`async () => window.__KORVEL__.invoke('open_settings', { tab: 'keyboard' })`);
    assert.equal(opened.error, undefined, JSON.stringify(opened.error));
    await waitFor(() => displayWindows(display).find((window) => window.title === 'Settings'), 'the settings window');
    const mainHandle = await session.call('GET', '/window');
    const settingsHandle = await waitFor(async () =>
      (await session.call('GET', '/window/handles')).find((handle) => handle !== mainHandle), 'the settings page');
    await session.call('POST', '/window', { handle: settingsHandle });
    await waitFor(async () => (await session.run(`async () => !!document.querySelector('input[type="search"]')`)).value,
      'the search field');
    await session.call('POST', `/element/${await element(session, 'input[type="search"]')}/click`, {});
    await typeKeys(session, 'zoom');
    await valueBecomes('zoom', 'the typing in the search field');
    pressIn('Settings', 'ctrl+z');
    await valueBecomes('', 'Ctrl+Z to undo the typing in the settings window');
    pressIn('Settings', 'ctrl+shift+z');
    await valueBecomes('zoom', 'Ctrl+Shift+Z to redo it');
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});
