// Shared pieces of the end-to-end tests: Debian's Chromium through playwright-core, temporary
// homes, and the program under test. No test downloads a browser or touches the real home.
import { chromium } from 'playwright-core';
import { after, before } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, mkdirSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ownDisksUnavailable, spawnWithDisks } from './own_disks.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..', '..');
export const artifactsDir = resolve(repoRoot, 'artifacts');

export function findChromium() {
  if (process.env.KORVEL_CHROMIUM) return process.env.KORVEL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      // Try the next name.
    }
  }
  throw new Error('No Chromium on PATH; scripts/deps installs Debian\'s chromium');
}

// Chromium keeps its crash reports under $HOME/.config: the browser gets a home of its own, so
// no test writes into the real one. Its sound goes through a runtime folder of its own too:
// without one the sound library makes a folder of its own in /tmp that nobody removes.
let browserHome;
export function browserEnv() {
  if (!browserHome) {
    browserHome = mkdtempSync(join(tmpdir(), 'korvel-browser-'));
    mkdirSync(join(browserHome, 'run'), { mode: 0o700 });
    process.on('exit', () => rmSync(browserHome, { recursive: true, force: true }));
  }
  return {
    ...process.env,
    HOME: browserHome,
    XDG_CONFIG_HOME: join(browserHome, '.config'),
    XDG_CACHE_HOME: join(browserHome, '.cache'),
    XDG_DATA_HOME: join(browserHome, '.local/share'),
    XDG_RUNTIME_DIR: join(browserHome, 'run'),
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    env: browserEnv(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// How long a clean-up hook may take: every stop inside it has a deadline of its own.
export const hookTimeout = 60000;
// How long a process has after SIGTERM before it is killed (and its test fails).
export const stopGrace = 10000;

const sleepSync = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
const delay = (ms) => new Promise((resolveDelay) => setTimeout(resolveDelay, ms));

// The processes whose environment holds `entry` ("NAME=value"), with their command lines.
export function processesWith(entry) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(entry)) continue;
      const command = readFileSync(`/proc/${name}/cmdline`, 'latin1').split('\0').join(' ').trim();
      found.push({ pid: Number(name), command });
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

const describe = (processes) => processes.map(({ pid, command }) => `${pid} (${command || '?'})`).join(', ');

// Kills what still carries `entry` and waits (at most 5 s) until it is gone. Answers what was found.
function killLeftovers(entry) {
  const left = processesWith(entry);
  for (const { pid } of left) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Ended meanwhile.
    }
  }
  for (let waited = 0; waited < 5000 && processesWith(entry).length > 0; waited += 20) sleepSync(20);
  return left;
}

// Every process group started here; killed when the test file's process exits, however it does.
const groups = new Set();
process.on('exit', () => {
  for (const pid of groups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
});

// Starts `command` as the leader of a process group of its own, so that a stop reaches whatever it
// started too.
export function spawnGroup(command, args, options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  if (child.pid !== undefined) groups.add(child.pid);
  return child;
}

function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // Ended meanwhile.
  }
}

// Ends a group started by spawnGroup: `ask` (SIGTERM to the group unless given) and waits for the
// leader and the rest of its group; after `grace` ms it kills the group and throws, naming `name`.
// Answers the leader's exit code (or the signal's name).
export async function stopProcess(child, name, { ask, grace = stopGrace } = {}) {
  const pid = child.pid;
  if (pid === undefined) return null;
  const exited = child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((resolveExit) => child.once('exit', () => resolveExit()));
  if (ask) ask();
  else signalGroup(pid, 'SIGTERM');
  const deadline = Date.now() + grace;
  let ended = await Promise.race([exited.then(() => true), delay(grace).then(() => false)]);
  while (ended && groupAlive(pid) && Date.now() < deadline) await delay(20);
  ended = ended && !groupAlive(pid);
  if (!ended) {
    signalGroup(pid, 'SIGKILL');
    await Promise.race([exited, delay(5000)]);
    for (let waited = 0; waited < 5000 && groupAlive(pid); waited += 20) await delay(20);
  }
  groups.delete(pid);
  if (!ended) throw new Error(`${name} (process group ${pid}) did not end within ${grace / 1000} s of being stopped; killed`);
  return child.exitCode ?? child.signalCode;
}

// The first line that a process started by spawnGroup prints, and its standard error so far (a
// function). A process that ends, or prints nothing for 20 s, is stopped and the start fails.
export async function firstLine(child, name) {
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const line = await new Promise((resolveLine, reject) => {
    let buffered = '';
    const timer = setTimeout(() => reject(new Error(`${name} printed nothing; stderr: ${stderr}`)), 20000);
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      const newline = buffered.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolveLine(buffered.slice(0, newline));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} exited with ${code}; stderr: ${stderr}`));
    });
  }).catch(async (failure) => {
    await stopProcess(child, name).catch(() => {});
    throw failure;
  });
  return { line, stderr: () => stderr };
}

const homes = new Set();
process.on('exit', () => {
  for (const home of homes) {
    killLeftovers(home.marker);
    rmSync(home.root, { recursive: true, force: true });
  }
});

// A temporary home with the XDG folders inside it, removed by the returned cleanup. Every process
// started with its `env` carries a marker of this home; cleanup kills any still running before it
// removes the home, and then throws naming them.
export function makeTempHome() {
  const root = mkdtempSync(join(tmpdir(), 'korvel-e2e-'));
  const home = join(root, 'home');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    KORVEL_UPDATE_ENDPOINT: 'https://127.0.0.1:9/updates/latest.json',
    // The web processes of a closing window may still write a GL shader cache into the home.
    MESA_SHADER_CACHE_DISABLE: 'true',
    KORVEL_TEST_HOME: randomBytes(8).toString('hex'),
  };
  for (const dir of [home, env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_STATE_HOME]) {
    mkdirSync(dir, { recursive: true });
  }
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const marker = `KORVEL_TEST_HOME=${env.KORVEL_TEST_HOME}`;
  const entry = { root, marker };
  homes.add(entry);
  const cleanup = () => {
    if (!homes.delete(entry)) return;
    const left = killLeftovers(marker);
    rmSync(root, { recursive: true, force: true });
    if (left.length > 0) throw new Error(`still running when the test home was removed, killed: ${describe(left)}`);
  };
  return { root, home, env, cleanup };
}

// A 2×2 PNG: enough for an application's icon to be drawn from.
export const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGPQz/7/H4QZYAwAV2oKYTWfdkEAAAAASUVORK5CYII=',
  'base64',
);

// An icon theme in the home's data folder, chosen in GTK's settings file, with an icon that no
// other theme has, and an application for plain text whose icon is that name. Answers the
// application's name.
export function installThemedApplication(home) {
  const theme = join(home.env.XDG_DATA_HOME, 'icons', 'Korvel-Test');
  mkdirSync(join(theme, '16x16', 'apps'), { recursive: true });
  writeFileSync(join(theme, 'index.theme'),
    '[Icon Theme]\nName=Korvel Test\nInherits=Adwaita\nDirectories=16x16/apps\n[16x16/apps]\nSize=16\nType=Threshold\n');
  writeFileSync(join(theme, '16x16', 'apps', 'korvel-test-themed.png'), tinyPng);
  mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-icon-theme-name=Korvel-Test\n');
  const applications = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  const name = 'Korvel Themed Viewer';
  writeFileSync(join(applications, 'korvel-test-themed.desktop'),
    `[Desktop Entry]\nType=Application\nName=${name}\nExec=true %F\nIcon=korvel-test-themed\nMimeType=text/plain;\n`);
  return name;
}

export function korvelBinary() {
  const candidates = [
    process.env.KORVEL_BIN,
    join(repoRoot, 'build', 'debug', 'app', 'korvel'),
    join(repoRoot, 'build', 'release', 'app', 'korvel'),
  ].filter(Boolean);
  const found = candidates.find((path) => existsSync(path));
  if (!found) throw new Error('korvel is not built; run scripts/build first');
  return found;
}

// Starts `korvel --serve` on a free port with `env` and answers its address and process.
// stop() ends it with SIGTERM and a deadline, then checks that nothing it started (a terminal's
// shell) is left running: it throws naming any such process, after killing it. `keyring` runs it
// in a D-Bus session of its own with an unlocked gnome-keyring, all in korvel's process group,
// so that remembered passwords go to a keyring that ends with the test.
export function canRunKeyring() {
  return existsSync('/usr/bin/gnome-keyring-daemon') && existsSync('/usr/bin/dbus-run-session');
}

// `enter` (an argument list) is put before the program's, to start it in a namespace of
// privateTmpfs.
export async function startServe(extraEnv = {}, { keyring = false, disks = [], enter = [] } = {}) {
  const marker = `KORVEL_TEST_SERVE=${randomBytes(8).toString('hex')}`;
  // The daemon stays in the foreground: a daemon that forks away leaves the group, outlives the
  // test and, holding its output, keeps the test's own process from ending.
  const script =
    'printf %s keyring-unlock | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &' +
    ' exec "$0" --serve --port 0';
  const [command, args] = keyring
    ? ['/usr/bin/dbus-run-session', ['--', '/bin/sh', '-c', script, korvelBinary()]]
    : disks.length > 0
      ? spawnWithDisks(korvelBinary(), disks, ['--serve', '--port', '0'])
      : [korvelBinary(), ['--serve', '--port', '0']];
  const [program, ...programArgs] = [...enter, command, ...args];
  const child = spawnGroup(program, programArgs, {
    env: { ...process.env, ...extraEnv, KORVEL_TEST_SERVE: marker.split('=')[1] },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const { line, stderr } = await firstLine(child, 'korvel --serve');
  const match = /^Korvel is serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+))$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return {
    url: match[1],
    port: Number(match[2]),
    token: match[3],
    child,
    stderr,
    marker,
    stop: async () => {
      const code = await stopProcess(child, 'korvel --serve');
      // Shells run in sessions of their own: found by the marker korvel passed on to them.
      for (let waited = 0; waited < 5000 && processesWith(marker).length > 0; waited += 20) await delay(20);
      const left = killLeftovers(marker);
      if (left.length > 0) throw new Error(`korvel --serve left running, killed: ${describe(left)}`);
      return code;
    },
  };
}

// A tmpfs on `folder` (made here) in a mount namespace of a process of its own: a file system of
// the test's own, as a network share would be, that nothing outside the test sees. Processes
// started with `enter` (an argument list to put before theirs) share it; `run` runs one there and
// waits for it. stop() unmounts it, and the namespace ends with the last process in it. Answers
// { why } where mount namespaces or mounts are not allowed.
export async function privateTmpfs(folder, { size = '64m', inodes = 16384 } = {}) {
  mkdirSync(folder, { recursive: true });
  const script = 'mount -t tmpfs -o "size=$2,nr_inodes=$3,mode=0755" korvel-test "$1" || exit 1; echo ready; read -r _; umount -l "$1"';
  const holder = spawnGroup('/usr/bin/unshare', ['--mount', '--propagation', 'private', '--', '/bin/sh', '-c', script, 'sh', folder, size, String(inodes)], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  holder.stdout.on('data', (chunk) => (output += chunk));
  holder.stderr.on('data', (chunk) => (errors += chunk));
  const ended = new Promise((resolveEnd) => holder.on('exit', resolveEnd));
  const started = await Promise.race([waitFor(() => output.includes('ready'), 'the private tmpfs', 20000, 20).then(() => true, () => false), ended.then(() => false)]);
  const stop = () => stopProcess(holder, 'the private tmpfs', { ask: () => holder.stdin.end() });
  if (!started) {
    await stop().catch(() => {});
    return { why: errors.trim() || 'the private tmpfs could not be made' };
  }
  // In the test's own working folder, as the other processes it starts: entering a mount
  // namespace otherwise starts at its root.
  const enter = ['/usr/bin/nsenter', `--target=${holder.pid}`, '--mount', `--wd=${process.cwd()}`, '--'];
  return {
    enter,
    run: (command, args) => execFileSync(enter[0], [...enter.slice(1), command, ...args], { stdio: ['ignore', 'ignore', 'inherit'] }),
    stop,
  };
}

// Makes `count` empty files named f0000000.dat onwards in `folder` (which must exist), through `run`
// of privateTmpfs, or on this machine's own file system without it.
export function makeEmptyFiles(folder, count, run = (command, args) => execFileSync(command, args)) {
  const script = 'import os, sys\nfolder, count = sys.argv[1], int(sys.argv[2])\n' +
    'for index in range(count):\n    os.close(os.open(os.path.join(folder, "f%07d.dat" % index), os.O_CREAT | os.O_WRONLY, 0o644))\n';
  run('/usr/bin/python3', ['-c', script, folder, String(count)]);
}

// OpenSSH's sshd on a free port of 127.0.0.1 (tests/support/test_sshd.py), with its files in
// `folder`: answers the port, the known_hosts line of its host key, an authorized client key and
// the log. `password` turns on passwords checked through PAM. Needs root: check canRunSshd().
export function canRunSshd() {
  return process.getuid?.() === 0 && existsSync('/usr/sbin/sshd');
}

export async function startSshd(folder, { password } = {}) {
  const args = [join(repoRoot, 'tests', 'support', 'test_sshd.py'), folder];
  if (password !== undefined) args.push('--password', password);
  const child = spawnGroup('/usr/bin/python3', args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const { line } = await firstLine(child, 'test_sshd.py');
  const started = JSON.parse(line);
  return {
    ...started,
    // Closing its standard input stops the server and removes the PAM file; a server that does
    // not end is killed, and its PAM file removed here.
    stop: async () => {
      try {
        return await stopProcess(child, 'the test sshd', { ask: () => child.stdin.end() });
      } finally {
        if (started.pamFile) rmSync(started.pamFile, { force: true });
      }
    },
  };
}

// An ssh-agent on a socket in `folder` holding the key at `keyPath`; `socket` goes into the
// program's SSH_AUTH_SOCK.
export async function startAgent(folder, keyPath) {
  mkdirSync(folder, { recursive: true });
  const socket = join(folder, 'agent.sock');
  const child = spawnGroup('ssh-agent', ['-D', '-a', socket], { stdio: 'ignore' });
  const stop = () => stopProcess(child, 'ssh-agent');
  try {
    for (let attempt = 0; attempt < 1000 && !existsSync(socket) && child.exitCode === null; attempt += 1) await delay(10);
    execFileSync('ssh-add', ['-q', keyPath], { env: { ...process.env, SSH_AUTH_SOCK: socket }, timeout: 20000 });
  } catch (failure) {
    await stop().catch(() => {});
    throw failure;
  }
  return { socket, stop };
}

// Records the bridge traffic of a page: the commands it sends, the replies and the events it gets.
// `reply(cmd)` waits (at most `timeout` ms) for the reply to the first `cmd` sent after
// `since` (a count from `sentCount()`) whose arguments pass `where`; `events(name)` counts the
// events of that name that reached the page.
export function recordBridge(page) {
  const sent = [];
  const replies = new Map();
  const events = [];
  const waiters = [];
  const settle = () => {
    for (let index = waiters.length - 1; index >= 0; index -= 1) {
      const { cmd, since, where, resolveReply } = waiters[index];
      const request = sent.slice(since).find((message) => message.cmd === cmd && where(message.args) && replies.has(message.id));
      if (!request) continue;
      waiters.splice(index, 1);
      resolveReply(replies.get(request.id));
    }
  };
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.cmd) sent.push({ id: message.id, cmd: message.cmd, args: message.args ?? null });
      } catch {
        // Not a bridge message.
      }
    });
    socket.on('framereceived', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.id !== undefined && ('ok' in message || 'err' in message)) replies.set(message.id, message);
        if (typeof message.event === 'string') events.push(message.event);
        settle();
      } catch {
        // Not a bridge message.
      }
    });
  });
  return {
    of: (cmd) => sent.filter((message) => message.cmd === cmd).map((message) => message.args),
    sentCount: () => sent.length,
    events: (name) => events.filter((event) => event === name).length,
    reply: (cmd, since = 0, timeout = 30000, where = () => true) =>
      new Promise((resolveReply, reject) => {
        const timer = setTimeout(() => reject(new Error(`no reply to ${cmd} within ${timeout / 1000} s`)), timeout);
        waiters.push({ cmd, since, where, resolveReply: (reply) => (clearTimeout(timer), resolveReply(reply)) });
        settle();
      }),
  };
}

// Opens `url` (a served interface) in a new context of `browser`, waits for it and runs
// `body(page)`; the context is closed however the body ends. `viewport` defaults to 1400×800,
// `contextOptions` go to newContext, `clipboard` grants the clipboard, `panes` ({ left, right })
// seeds the saved panes when none are saved, `prepare(page)` runs before the page loads, and
// `ready` is a selector (or a function of the page) to wait for after it has.
export async function withPage(browser, url, options, body) {
  const { viewport = { width: 1400, height: 800 }, contextOptions = {}, clipboard = false, panes, prepare, ready } = options;
  const context = await browser.newContext({ viewport, ...contextOptions });
  try {
    if (clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin });
    if (panes) {
      await context.addInitScript((state) => {
        if (!localStorage.getItem('korvel.state.v1')) localStorage.setItem('korvel.state.v1', JSON.stringify(state));
      }, { left: { path: panes.left }, right: { path: panes.right }, active: 'left' });
    }
    const page = await context.newPage();
    const prepared = prepare ? await prepare(page) : undefined;
    await page.goto(url);
    if (typeof ready === 'string') await page.waitForSelector(ready);
    else if (ready) await ready(page);
    return await body(page, prepared);
  } finally {
    await context.close();
  }
}

// One temporary home, one `korvel --serve` and (unless `browser` is false) one browser for a whole
// test file: started before its tests, handed to `take`, and ended after them. `prepare(home)` puts
// the file's fixtures into the home before the serve host starts; `disks(home)` names folders that
// are disks of their own for it (own_disks.mjs), where the machine allows.
export function serveForFile(take, { browser: withBrowser = true, prepare, disks } = {}) {
  const started = {};
  before(async () => {
    started.home = makeTempHome();
    await prepare?.(started.home);
    const own = disks?.(started.home) ?? [];
    started.disksUnavailable = own.length > 0 ? ownDisksUnavailable(own) : null;
    started.serve = await startServe(started.home.env, { disks: started.disksUnavailable ? [] : own });
    if (withBrowser) started.browser = await launchBrowser();
    take(started);
  }, { timeout: hookTimeout });
  after(async () => {
    await started.browser?.close();
    await started.serve?.stop();
    started.home?.cleanup();
  }, { timeout: hookTimeout });
}

// The selector of a pane's grid once it lists `folder`.
export const paneListing = (side, folder) => `[role="grid"][data-pane="${side}"][data-dir="${folder}"]`;

// Opens the pane's location field (Ctrl+L) and answers it. The pane is clicked below its rows
// first: a long path leaves no free end of the path bar to click.
export async function editLocation(page, side) {
  await page.locator(`[role="grid"][data-pane="${side}"]`).click({ position: { x: 300, y: 400 } });
  await page.keyboard.press('Control+KeyL');
  return page.locator(`section[aria-label="${side} pane"] input[aria-label="Location"]`);
}

// Types `text` into the pane's location field and presses Enter.
export async function goToLocation(page, side, text) {
  const field = await editLocation(page, side);
  await field.fill(text);
  await field.press('Enter');
}

// Answers the probe's first true value, looking again every `every` ms; fails after `milliseconds`.
export async function waitFor(probe, what, milliseconds = 30000, every = 200) {
  const deadline = Date.now() + milliseconds;
  while (Date.now() < deadline) {
    const found = await probe();
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, every));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Page code (the text of a function) that counts the page's `cmd` requests, sent and settled, in
// window.__requests, without changing them: a test waits on these to know that an answer has been
// taken, and by then whatever the answer set off has run.
export const countRequests = `(cmd) => {
  const shell = window.__KORVEL__;
  const invoke = shell.invoke;
  window.__requests = { sent: 0, settled: 0 };
  shell.invoke = function (name, ...rest) {
    const answer = invoke.call(this, name, ...rest);
    if (name === cmd) {
      window.__requests.sent += 1;
      answer.then(() => {}, () => {}).then(() => (window.__requests.settled += 1));
    }
    return answer;
  };
}`;
