// The desktop window's own choices under a virtual X display: a confirmation says its question
// first (read back through the accessibility bus, as a screen reader would), and Open With's
// Other… is the desktop's chooser of applications, whose choice is a loadable .desktop file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { korvelBinary, makeTempHome, spawnGroup, stopProcess } from './harness.mjs';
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
// accessibility bus starts under it rather than outliving the test.
async function startBus() {
  const bus = spawnGroup(which('dbus-daemon'), ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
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
  const bus = await startBus();
  const env = { ...desktopEnv(home, display), DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete env.NO_AT_BRIDGE;
  const x = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  let session;
  try {
    writeFileSync(join(home.home, 'plan.txt'), 'plan');
    const applications = join(home.env.XDG_DATA_HOME, 'applications');
    mkdirSync(applications, { recursive: true });
    const viewer = join(applications, 'korvel-test-viewer.desktop');
    writeFileSync(viewer, '[Desktop Entry]\nType=Application\nName=Korvel Test Viewer\nExec=true %F\nMimeType=text/plain;\n');
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ntext/plain=korvel-test-viewer.desktop\n');

    session = await startSession(korvelBinary(), env);
    await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
      'the main page');

    const confirm = `window.__KORVEL__.invoke('plugin:dialog|message', { title: 'Move “plan.txt” to the Trash?', kind: 'info',
      message: 'You can put it back with Undo.', okLabel: 'Move to Trash', cancelLabel: 'Cancel' })`;
    const { result: texts, settled } = await withDialog(session, display, confirm, 'Move “plan.txt” to the Trash?', async (dialog) => {
      const read = () => {
        try {
          return JSON.parse(execFileSync('/usr/bin/python3', [dialogTexts, 'You can put it back with Undo.'], {
            env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus.address }, encoding: 'utf8', timeout: 20000,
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

    const choose = `window.__KORVEL__.invoke('plugin:dialog|open', { title: 'Choose an Application',
      openWith: ${JSON.stringify(join(home.home, 'plan.txt'))} })`;
    const chosen = await withDialog(session, display, choose, 'Choose an Application', async (dialog) => {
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
    });
    assert.deepEqual(chosen.settled, { value: viewer });
  } finally {
    if (session) await session.close();
    await bus.stop();
    await stop();
    home.cleanup();
  }
});
