// The desktop host under a virtual X display: `korvel` without --serve opens the main window as
// configured and ends on SIGTERM (in the middle of its start: startup_signal.test.mjs); without a
// display, or with automation it may not have, it says what to do and ends at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { korvelBinary, makeTempHome, spawnGroup, stopProcess } from './harness.mjs';
import { desktopEnv, displayWindows, startDisplay, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo'].filter((name) => !which(name));

function runToEnd(args, env) {
  return new Promise((resolve) => {
    const child = spawnGroup(korvelBinary(), args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => process.kill(-child.pid, 'SIGKILL'), 20000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}

// Runs `body` with the program started on a display of its own; everything stops after it.
async function withProgram(body, { unset = [] } = {}) {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const env = desktopEnv(home, display);
  for (const name of unset) delete env[name];
  const child = spawnGroup(korvelBinary(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  try {
    await body({ home, display, child, stderr: () => stderr });
  } finally {
    await stopProcess(child, 'korvel');
    await stop();
    home.cleanup();
  }
}

const skip = missing.length ? `no ${missing.join(', ')}` : false;

test('the desktop host opens the main window at its configured size', { skip }, () =>
  withProgram(async ({ home, display, child, stderr }) => {
    const main = await waitFor(() => displayWindows(display).find((window) => window.title === 'Korvel'), 'the Korvel window');
    assert.deepEqual([main.width, main.height], [1280, 800]);
    const icon = execFileSync('xprop', ['-name', 'Korvel', '_NET_WM_ICON'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.match(icon, /Icon \(32 x 32\)/);
    assert.equal(child.exitCode, null, stderr());

    // SIGTERM to the program's group; it and its web processes end within the deadline. Sent once
    // the page has stored what it keeps: WebKit ends the program when one of its processes dies
    // before it has reported in, so a group signal in the first moments of their start is WebKit's
    // to survive, not ours. Storage is written by the network process for the page, so both are up.
    const storage = join(home.env.XDG_DATA_HOME, 'dev.korvel.files', 'localstorage');
    await waitFor(() => existsSync(storage) && readdirSync(storage).length > 0, 'the page’s storage');
    // The web process extension's folder is the user's alone while the program runs, and goes with it.
    const extensionFolders = () => readdirSync(home.env.XDG_RUNTIME_DIR).filter((name) => name.startsWith('korvel-web-'));
    assert.equal(extensionFolders().length, 1, stderr());
    assert.equal(statSync(join(home.env.XDG_RUNTIME_DIR, extensionFolders()[0])).mode & 0o777, 0o700);
    assert.equal(await stopProcess(child, 'korvel'), 0, stderr());
    assert.deepEqual(extensionFolders(), []);
  }));

// The web processes the program started, with their pids and environments.
function webProcesses(parent) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = readFileSync(`/proc/${name}/status`, 'utf8');
      if (!/^Name:\s*WebKitWebProces/m.test(status) || !new RegExp(`^PPid:\\s*${parent}$`, 'm').test(status)) continue;
      found.push({ pid: Number(name), environment: readFileSync(`/proc/${name}/environ`, 'utf8').split('\0') });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

const gpuNodes = existsSync('/dev/dri') ? readdirSync('/dev/dri').filter((name) => name.startsWith('renderD')) : [];
test('without a GPU the window is painted on the CPU, not through the software GL renderer',
  { skip: skip || (gpuNodes.length ? 'this machine has a GPU (/dev/dri/renderD*)' : false) }, () =>
  withProgram(async ({ display, child }) => {
    await waitFor(() => displayWindows(display).find((window) => window.title === 'Korvel'), 'the Korvel window');
    const [{ environment }] = await waitFor(() => webProcesses(child.pid).length && webProcesses(child.pid), 'the web process');
    assert.ok(environment.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), environment.filter((line) => line.startsWith('WEBKIT')).join(' '));
  }, { unset: ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LIBGL_ALWAYS_SOFTWARE'] }));

// Killed here, as a crash would end it: the window would stay blank, its page's events silent.
test('a window whose web process ended loads its page again', { skip }, () =>
  withProgram(async ({ home, display, child, stderr }) => {
    await waitFor(() => displayWindows(display).find((window) => window.title === 'Korvel'), 'the Korvel window');
    // WebKit ends the program when a web process dies before it has reported in: this one has once
    // the page has stored what it keeps.
    const storage = join(home.env.XDG_DATA_HOME, 'dev.korvel.files', 'localstorage');
    await waitFor(() => existsSync(storage) && readdirSync(storage).length > 0, 'the page’s storage');
    const ended = await waitFor(() => webProcesses(child.pid).length && webProcesses(child.pid).map((process) => process.pid), 'the web process');
    for (const pid of ended) process.kill(pid, 'SIGKILL');
    await waitFor(() => /the page of the window "main" ended; it is loaded again/.test(stderr()), 'the page to be loaded again');
    await waitFor(() => webProcesses(child.pid).some((process) => !ended.includes(process.pid)), 'a web process for it');
    assert.equal(child.exitCode, null, stderr());
  }));

test('without a usable display or automation address the program explains and ends', async () => {
  const home = makeTempHome();
  try {
    const base = { ...process.env, ...home.env };
    delete base.DISPLAY;
    delete base.WAYLAND_DISPLAY;
    delete base.WEBKIT_INSPECTOR_SERVER;
    const cases = [
      { label: 'no display', args: [], env: base, says: /--serve/ },
      { label: 'automation without the driver', args: ['--automation'], env: { ...base, DISPLAY: ':99' }, says: /WEBKIT_INSPECTOR_SERVER/ },
      { label: 'automation on another address', args: ['--automation'], env: { ...base, DISPLAY: ':99', WEBKIT_INSPECTOR_SERVER: '0.0.0.0:4444' }, says: /loopback/ },
    ];
    for (const { label, args, env, says } of cases) {
      const { code, stderr } = await runToEnd(args, env);
      assert.notEqual(code, 0, label);
      assert.match(stderr, says, label);
    }
  } finally {
    home.cleanup();
  }
});

// The window's libraries come with the desktop module, which the program loads only to open it: one
// that cannot be loaded is the program's error to report, not the dynamic loader's at its start.
test('a desktop window whose libraries cannot be loaded is reported in one line', async () => {
  const home = makeTempHome();
  try {
    const libraries = join(home.root, 'broken-libraries');
    mkdirSync(libraries);
    writeFileSync(join(libraries, 'libwebkit2gtk-4.1.so.0'), 'not a shared object');
    const env = { ...process.env, ...home.env, DISPLAY: ':99', LD_LIBRARY_PATH: libraries };
    const { code, stderr } = await runToEnd([], env);
    assert.equal(code, 1, stderr);
    assert.match(stderr, /^korvel: the desktop window cannot be loaded: .*libwebkit2gtk-4\.1\.so\.0.*\n$/);
  } finally {
    home.cleanup();
  }
});
