// Pieces of the desktop host's tests: a virtual X display, WebKitWebDriver driving `korvel
// --automation` on it, and looks at the display's windows. Every process is started here in a
// process group of its own and stopped with a deadline.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { korvelBinary, makeTempHome, spawnGroup, stopProcess, waitFor } from './harness.mjs';

export { waitFor };

// The environment of the program on `display`. No session bus: GTK would otherwise start one of
// its own through dbus-launch (and the accessibility bus with it), which outlives the test.
export function desktopEnv(home, display) {
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
  return env;
}

export function which(name) {
  try {
    return execFileSync('which', [name], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
}

// Starts Xvfb on a free display and answers its name, its process and its stop.
export function startDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawnGroup(which('Xvfb'), ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, server, stop: () => stopProcess(server, 'Xvfb') });
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

// The top-level windows of the display as {title, x, y, width, height}.
export function displayWindows(display) {
  let tree;
  try {
    tree = execFileSync('xwininfo', ['-root', '-tree'], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    // A window that goes away while xwininfo walks the tree fails the walk; the next look is fine.
    return [];
  }
  const windows = [];
  for (const row of tree.split('\n')) {
    const match = /"([^"]*)": \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(row);
    if (match) {
      const [, title, width, height, x, y] = match;
      windows.push({ title, width: Number(width), height: Number(height), x: Number(x), y: Number(y) });
    }
  }
  return windows;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The pids of the processes that `pid` started.
export function childrenOf(pid) {
  const children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) children.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // The process has gone.
  }
  return children;
}

// True while the process runs (a zombie has ended).
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// A WebKitWebDriver session on `korvel --automation`. `env` is the program's environment.
export async function startSession(binary, env) {
  const port = await freePort();
  const driver = spawnGroup(which('WebKitWebDriver'), [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  driver.stdout.on('data', (chunk) => (log += chunk));
  driver.stderr.on('data', (chunk) => (log += chunk));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}\n${log}`);
    return answer.value;
  }

  // The program under the driver is in the driver's group and ends with it.
  const stop = () => stopProcess(driver, 'WebKitWebDriver and the program under it');
  try {
    await waitFor(async () => {
      try {
        return (await call('GET', '/status')).ready;
      } catch {
        return false;
      }
    }, 'WebKitWebDriver', 15000);
    const session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    const id = session.sessionId;
    const korvel = await waitFor(() => childrenOf(driver.pid)[0], 'the program under the driver', 5000);
    return {
      korvel,
      log: () => log,
      call: (method, path, body) => call(method, `/session/${id}${path}`, body),
      // Runs `body` (the text of an async function taking `args`) in the page and answers its value.
      run: (body, ...args) =>
        call('POST', `/session/${id}/execute/async`, {
          script: `const done = arguments[arguments.length - 1];
            Promise.resolve((${body})(...Array.prototype.slice.call(arguments, 0, -1)))
              .then((value) => done({ value }), (error) => done({ error: error instanceof Error ? String(error) : error ?? null }));`,
          args,
        }),
      async close() {
        await call('DELETE', `/session/${id}`).catch(() => {});
        await stop();
      },
      stop,
    };
  } catch (error) {
    await stop().catch(() => {});
    throw error;
  }
}

// The driver starts the program itself: through `enter`, it starts a script of the home's that
// does.
function programThrough(home, enter) {
  if (enter.length === 0) return korvelBinary();
  const script = join(home.root, 'korvel-entered');
  const quoted = [...enter, korvelBinary()].map((word) => `'${word.replaceAll("'", "'\\''")}'`).join(' ');
  writeFileSync(script, `#!/bin/sh\nexec ${quoted} "$@"\n`, { mode: 0o755 });
  return script;
}

// ---- Driving the main page as a user would, with the driver's own key and pointer input ----

export const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
export const keys = {
  F2: '\uE032', F4: '\uE034', Enter: '\uE007', Escape: '\uE00C', Control: '\uE009', Shift: '\uE008', Tab: '\uE004', ArrowRight: '\uE014',
};

// Waits until the main page lists `folder` in its left pane.
export function leftListing(session, folder) {
  return waitFor(async () => (await session.run(`async (folder) => {
    const grid = document.querySelector('[role="grid"][data-pane="left"]');
    return !!grid && grid.dataset.dir === folder && !!grid.querySelector('[role="row"]');
  }`, folder)).value, `the left pane to list ${folder}`);
}

// Types the folder into the left path bar (Ctrl+L, the path, Enter), as a user would.
export async function showLeft(session, folder) {
  await typeLeftLocation(session, folder);
  await leftListing(session, folder);
}

// The same, without waiting for the listing.
export async function typeLeftLocation(session, folder) {
  await waitFor(async () => (await session.run(`async () => !!document.querySelector('[role="grid"][data-pane="left"] [role="row"]')`)).value, 'the page');
  const grid = await element(session, '[role="grid"][data-pane="left"]');
  await session.call('POST', `/element/${grid}/click`, {});
  await chord(session, keys.Control, 'l');
  await waitFor(async () => (await session.run(`async () => document.activeElement?.getAttribute('aria-label') === 'Location'`)).value, 'the path field');
  await typeKeys(session, `${folder}${keys.Enter}`);
}

export async function element(session, selector) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  if (!found?.[elementKey]) throw new Error(`no element for ${selector}: ${JSON.stringify(found)}`);
  return found[elementKey];
}

export function typeKeys(session, text) {
  const actions = [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  return session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// Presses the keys together, then lets them go in the other order.
export function chord(session, ...values) {
  const actions = [...values.map((value) => ({ type: 'keyDown', value })), ...[...values].reverse().map((value) => ({ type: 'keyUp', value }))];
  return session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// Runs `body(session, home)` on the main window of a fresh program on a display of its own, once
// its left pane lists the temporary home (which holds one file); everything ends with the body.
// `enter` (an argument list) starts the program in a namespace of privateTmpfs.
export async function withMainWindow(body, { enter = [] } = {}) {
  const home = makeTempHome();
  writeFileSync(join(home.home, 'notes.txt'), 'notes');
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(programThrough(home, enter), desktopEnv(home, display));
    await leftListing(session, home.home);
    return await body(session, home);
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
}
