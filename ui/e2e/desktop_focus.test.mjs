// The keyboard focus in the desktop windows, driven through WebKitWebDriver: it never falls to the
// page's body when a field or a row closes. A rename that fails keeps its field open on the typed
// name; Escape on a shortcut's question goes back to the chip it came from. The Keyboard tab lists
// no command that has nothing to do here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chord, element, keys, typeKeys, waitFor, which, withMainWindow } from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

const focused = `async () => {
  const element = document.activeElement;
  const field = element instanceof HTMLInputElement;
  return {
    label: element?.getAttribute('aria-label') ?? element?.getAttribute('role') ?? element?.tagName ?? null,
    text: field ? element.value : element?.textContent ?? null,
    selected: field ? [element.selectionStart, element.selectionEnd] : null,
    command: element?.closest('[data-command]')?.dataset.command ?? null,
  };
}`;

test('the focus stays on the field or row the user was at in the desktop windows', { skip, timeout: 180000 }, async () => {
  await withMainWindow(async (session, home) => {
    const focusIs = (wanted, what) =>
      waitFor(async () => {
        const now = (await session.run(focused)).value;
        return Object.entries(wanted).every(([key, value]) => JSON.stringify(now[key]) === JSON.stringify(value)) && now;
      }, what, 15000);

    writeFileSync(join(home.home, 'other.txt'), 'other');
    const notes = `[role="grid"][data-pane="left"] [role="row"][data-path="${join(home.home, 'notes.txt')}"]`;
    await session.call('POST', `/element/${await element(session, notes)}/click`, {});
    await chord(session, keys.Control, 'r');
    await waitFor(async () => (await session.run(`async (path) => !!document.querySelector(\`[role="row"][data-path="\${path}"]\`)`,
      join(home.home, 'other.txt'))).value, 'the second file');
    await session.call('POST', `/element/${await element(session, notes)}/click`, {});
    await typeKeys(session, keys.F2);
    await focusIs({ label: 'Name' }, 'the rename field');
    await chord(session, keys.Control, 'a');
    await typeKeys(session, `other.txt${keys.Enter}`);
    await waitFor(async () => (await session.run(`async () => document.body.textContent.includes('other.txt” already exists')`)).value,
      'the toast that says why');
    await focusIs({ label: 'Name', text: 'other.txt', selected: [0, 9] }, 'the field open again on the typed name, selected');
    await typeKeys(session, keys.Escape);
    await focusIs({ label: 'grid' }, 'the list to have the focus once the field closed');

    const opened = await session.run(`async () => window.__KORVEL__.invoke('open_settings', { tab: 'keyboard' })`);
    assert.equal(opened.error, undefined, JSON.stringify(opened.error));
    const mainHandle = await session.call('GET', '/window');
    const settingsHandle = await waitFor(async () =>
      (await session.call('GET', '/window/handles')).find((handle) => handle !== mainHandle), 'the settings page');
    await session.call('POST', '/window', { handle: settingsHandle });
    await waitFor(async () => (await session.run(`async () => !!document.querySelector('[data-command="home"]')`)).value, 'the Go commands');
    assert.equal((await session.run(`async () => document.querySelectorAll('[data-command="applications"]').length`)).value, 0);

    await session.call('POST', `/element/${await element(session, '[data-command="openSettings"] [data-chord="Ctrl+Comma"]')}/click`, {});
    await focusIs({ text: 'Type a shortcut…', command: 'openSettings' }, 'the recording chip');
    await typeKeys(session, keys.F4);
    await focusIs({ text: 'Use Here', command: 'openSettings' }, 'the question under the row');
    await typeKeys(session, keys.Escape);
    await focusIs({ text: 'Ctrl+,', command: 'openSettings' }, 'the chip the recording came from');
  });
});
