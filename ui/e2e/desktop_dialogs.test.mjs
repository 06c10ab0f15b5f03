// The desktop host's native dialogs: GTK message dialogs and file choosers for the window that
// asked, answered with the keyboard under a virtual X display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { desktopEnv, displayWindows, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver', 'xdotool'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

test('message dialogs and file choosers are native and answer the page', { skip, timeout: 150000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const env = desktopEnv(home, display);
  let session;
  // Keys go to the dialog under the pointer, as a person would press them there.
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  // Each step is xdotool's arguments, or a function of the dialog's place that gives them.
  const press = (dialog, ...steps) => {
    xdotool('mousemove', String(dialog.x + 20), String(dialog.y + 20));
    // One call per step: a chained key would go to a window by XSendEvent, which GTK ignores.
    for (const step of steps) xdotool(...(typeof step === 'function' ? step(dialog) : step));
  };
  const shown = (title) => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
        env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
      }).trim() !== '';
    } catch {
      return false;
    }
  };
  // Starts the call in the page, waits for its dialog, answers it and gives the page's answer.
  async function answer(call, title, ...steps) {
    await session.run(`async () => { window.answered = undefined;
      ${call}.then((value) => (window.answered = { value }), (error) => (window.answered = { error })); }`);
    const dialog = await waitFor(() => displayWindows(display).find((window) => window.title === title), `the “${title}” dialog`);
    // Keys pressed before GTK has shown the dialog would go nowhere.
    await waitFor(() => shown(title), `the “${title}” dialog on screen`, 10000);
    press(dialog, ...steps);
    const result = await waitFor(async () => (await session.run(`async () => window.answered`)).value, 'the answer', 10000);
    await waitFor(() => !displayWindows(display).some((window) => window.title === title), 'the dialog to close', 10000);
    return result;
  }
  try {
    const folder = join(home.home, 'apps');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'editor.desktop'), '[Desktop Entry]\n');

    session = await startSession(korvelBinary(), env);
    await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
      'the main page');

    const message = `window.__KORVEL__.invoke('plugin:dialog|message', { title: 'Replace', kind: 'warning',
      message: 'Replace “a.txt”?', okLabel: 'Replace', cancelLabel: 'Keep Both' })`;
    assert.deepEqual(await answer(message, 'Replace', ['key', 'Escape']), { value: false });
    assert.deepEqual(await answer(message, 'Replace', ['key', 'Return']), { value: true });
    // A question that cannot be undone leaves Return on Cancel.
    const destructive = `window.__KORVEL__.invoke('plugin:dialog|message', { title: 'Delete', kind: 'warning',
      message: 'Delete “a.txt”?', okLabel: 'Delete', cancelLabel: 'Cancel', cancelDefault: true })`;
    assert.deepEqual(await answer(destructive, 'Delete', ['key', 'Return']), { value: false });

    const open = `window.__KORVEL__.invoke('plugin:dialog|open', { title: 'Choose an Application',
      defaultPath: ${JSON.stringify(folder)}, filters: [{ name: 'Applications', extensions: ['desktop'] }] })`;
    const chosen = join(folder, 'editor.desktop');
    // Typing a name selects it in the folder the chooser starts in; Open and Cancel are the two
    // buttons at the lower right corner.
    const button = (fromRight) => (dialog) =>
      ['mousemove', String(dialog.x + dialog.width - fromRight), String(dialog.y + dialog.height - 24)];
    assert.deepEqual(await answer(open, 'Choose an Application', ['type', '--delay', '20', 'editor.desktop'],
      button(50), ['click', '1']), { value: chosen });
    assert.deepEqual(await answer(open, 'Choose an Application', button(140), ['click', '1']), { value: null });
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});
