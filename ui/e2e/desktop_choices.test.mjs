// The desktop window's own choices under a virtual X display: a confirmation says its question
// first (read back through the accessibility bus, as a screen reader would), and Open With shows
// the applications' icons (a named one from the icon theme GTK uses) and an Other… that is the
// desktop's chooser of applications, whose choice opens the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installThemedApplication, korvelBinary, makeTempHome, spawnGroup, stopProcess, tinyPng } from './harness.mjs';
import { desktopEnv, displayWindows, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

const dialogTexts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'support', 'dialog_texts.py');
const hasAtspi = (() => {
  try {
    execFileSync('/usr/bin/python3', ['-c', "import gi; gi.require_version('Atspi', '2.0')"], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver', 'xdotool', 'dbus-daemon'].filter((name) => !which(name));
if (!hasAtspi) missing.push('the Atspi bindings of python3-gi');
const skip = missing.length ? `no ${missing.join(', ')}` : false;

// A session bus of the test's own, in a process group that ends with it, so that GTK's
// accessibility bus starts under it rather than outliving the test. The accessibility bus keeps its
// socket in the runtime folder of `env` (else in ~/.cache/at-spi, one socket for every test that
// runs at once) and names it after the display.
async function startBus(env) {
  const bus = spawnGroup(which('dbus-daemon'), ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => stopProcess(bus, 'dbus-daemon') };
}

// Starts the page's call and answers its dialog once that is on screen; `answer(dialog)` acts on it.
async function withDialog(session, display, call, title, answer) {
  await session.run(`async () => { window.answered = undefined;
    ${call}.then((value) => (window.answered = { value }), (error) => (window.answered = { error })); }`);
  const dialog = await waitFor(() => displayWindows(display).find((window) => window.title === title), `the “${title}” dialog`);
  const result = await answer(dialog);
  const settled = await waitFor(async () => (await session.run(`async () => window.answered`)).value, 'the answer', 15000);
  return { result, settled };
}

test('the desktop window’s confirmation and application chooser', { skip, timeout: 150000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const bus = await startBus({ ...process.env, ...home.env, DISPLAY: display });
  const env = { ...desktopEnv(home, display), DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete env.NO_AT_BRIDGE;
  const x = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  let session;
  try {
    writeFileSync(join(home.home, 'plan.txt'), 'plan');
    const applications = join(home.env.XDG_DATA_HOME, 'applications');
    mkdirSync(applications, { recursive: true });
    const opened = join(home.root, 'opened');
    const record = join(home.root, 'record');
    writeFileSync(record, `#!/bin/sh\nprintf '%s\\n' "$@" > '${opened}'\n`);
    chmodSync(record, 0o755);
    const icon = join(home.root, 'viewer.png');
    writeFileSync(icon, tinyPng);
    writeFileSync(join(applications, 'korvel-test-viewer.desktop'),
      `[Desktop Entry]\nType=Application\nName=Korvel Test Viewer\nExec=${record} %F\nIcon=${icon}\nMimeType=text/plain;\n`);
    const themed = installThemedApplication(home);

    session = await startSession(korvelBinary(), env);
    await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
      'the main page');

    const confirm = `window.__KORVEL__.invoke('plugin:dialog|message', { title: 'Move “plan.txt” to the Trash?', kind: 'info',
      message: 'You can put it back with Undo.', okLabel: 'Move to Trash', cancelLabel: 'Cancel' })`;
    const { result: texts, settled } = await withDialog(session, display, confirm, 'Move “plan.txt” to the Trash?', async (dialog) => {
      const read = () => {
        try {
          return JSON.parse(execFileSync('/usr/bin/python3', [dialogTexts, 'You can put it back with Undo.'], {
            env: { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus.address }, encoding: 'utf8', timeout: 20000,
          }));
        } catch {
          return null;
        }
      };
      const found = await waitFor(read, 'the dialog’s texts', 30000);
      x('mousemove', String(dialog.x + 20), String(dialog.y + 20));
      x('key', 'Escape');
      return found;
    });
    // The question first, the message second; the buttons are no labels.
    assert.deepEqual(texts, ['Move “plan.txt” to the Trash?', 'You can put it back with Undo.']);
    assert.deepEqual(settled, { value: false });

    // Open With on the file: the applications with their icons, then Other…, which shows the
    // desktop's chooser; its choice opens the file.
    const path = join(home.home, 'plan.txt');
    // On a busy machine the pane may not have drawn the file yet.
    await waitFor(async () => (await session.run(`async (path) => !!document.querySelector(
      '[role="grid"][data-pane="left"] [role="row"][data-path="' + CSS.escape(path) + '"]')`, path)).value, 'the file’s row');
    const rightClicked = await session.run(`async (path) => {
      const row = document.querySelector('[role="grid"][data-pane="left"] [role="row"][data-path="' + CSS.escape(path) + '"]');
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 20, clientY: box.top + 5 }));
    }`, path);
    assert.equal(rightClicked.error, undefined, JSON.stringify(rightClicked.error));
    // What the last look saw, for a wait that runs out.
    let seen = null;
    const items = await waitFor(async () => {
      const looked = await session.run(`async () => {
        const menus = document.querySelectorAll('.korvel-menu').length;
        const openWith = [...document.querySelectorAll('.korvel-menu-item')].find((row) => row.textContent.startsWith('Open With'));
        if (!openWith) return { menus, items: null };
        openWith.dispatchEvent(new MouseEvent('mouseenter'));
        const items = [...openWith.querySelectorAll(':scope > .korvel-menu > .korvel-menu-item')].map((item) => {
          const icon = item.querySelector('img');
          return { text: item.querySelector('.korvel-menu-text').textContent, icon: icon ? icon.complete && icon.naturalWidth : null };
        });
        return { menus, items };
      }`);
      seen = looked.error ?? looked.value;
      const found = looked.value?.items;
      const drawn = (name) => found?.some((item) => item.text === name && item.icon > 0);
      return drawn('Korvel Test Viewer') && drawn(themed) ? found : null;
    }, 'Open With with the applications’ icons').catch((error) => {
      throw new Error(`${error.message}; last seen: ${JSON.stringify(seen)}`);
    });
    assert.equal(items.at(-1).text, 'Other…');
    const chosen = await withDialog(session, display, `Promise.resolve([...document.querySelectorAll('.korvel-menu-item')]
      .find((row) => row.textContent === 'Other…').click())`, 'Choose an Application', async (dialog) => {
      // Typing finds an application by its name among all of them.
      await waitFor(() => {
        try {
          return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Choose an Application$'], {
            env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
          }).trim() !== '';
        } catch {
          return false;
        }
      }, 'the chooser on screen', 10000);
      x('mousemove', String(dialog.x + dialog.width / 2), String(dialog.y + 20));
      x('type', '--delay', '30', 'Korvel Test');
      // Select is the button at the lower right corner of the dialog, which grows once its lists
      // are filled.
      const grown = displayWindows(display).find((window) => window.title === 'Choose an Application') ?? dialog;
      x('mousemove', String(grown.x + grown.width - 45), String(grown.y + grown.height - 24));
      x('click', '1');
      return waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8'), 'the file opened with the choice', 15000);
    });
    assert.equal(chosen.result, `${path}\n`);
  } finally {
    if (session) await session.close();
    await bus.stop();
    await stop();
    home.cleanup();
  }
});
