// Shared pieces of the end-to-end tests: Debian's Chromium through playwright-core, temporary
// homes, and the program under test. No test downloads a browser or touches the real home.
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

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

export async function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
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

// A temporary home with the XDG folders inside it, removed by the returned cleanup.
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
  };
  for (const dir of [home, env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_STATE_HOME]) {
    mkdirSync(dir, { recursive: true });
  }
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  // A shell that got its hang-up may still be writing its history while this runs: retry.
  const cleanup = () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return { root, home, env, cleanup };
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
export async function startServe(extraEnv = {}) {
  const child = spawn(korvelBinary(), ['--serve', '--port', '0'], {
    env: { ...process.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const line = await new Promise((resolveLine, reject) => {
    let buffered = '';
    const timer = setTimeout(() => reject(new Error(`korvel --serve printed no address; stderr: ${stderr}`)), 20000);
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
      reject(new Error(`korvel --serve exited with ${code}; stderr: ${stderr}`));
    });
  });
  const match = /^Korvel is serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+))$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return {
    url: match[1],
    port: Number(match[2]),
    token: match[3],
    child,
    stderr: () => stderr,
    stop: () =>
      new Promise((resolveStop) => {
        if (child.exitCode !== null) return resolveStop(child.exitCode);
        child.once('exit', (code) => resolveStop(code));
        child.kill('SIGTERM');
      }),
  };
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
  const child = spawn('/usr/bin/python3', args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const line = await new Promise((resolveLine, reject) => {
    let buffered = '';
    const timer = setTimeout(() => reject(new Error(`test_sshd.py printed nothing; stderr: ${stderr}`)), 20000);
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
      reject(new Error(`test_sshd.py exited with ${code}; stderr: ${stderr}`));
    });
  });
  return {
    ...JSON.parse(line),
    // Closing its standard input stops the server and removes the PAM file.
    stop: () =>
      new Promise((resolveStop) => {
        if (child.exitCode !== null) return resolveStop(child.exitCode);
        child.once('exit', (code) => resolveStop(code));
        child.stdin.end();
      }),
  };
}

// An ssh-agent on a socket in `folder` holding the key at `keyPath`; `socket` goes into the
// program's SSH_AUTH_SOCK.
export async function startAgent(folder, keyPath) {
  mkdirSync(folder, { recursive: true });
  const socket = join(folder, 'agent.sock');
  const child = spawn('ssh-agent', ['-D', '-a', socket], { stdio: 'ignore' });
  for (let attempt = 0; attempt < 500 && !existsSync(socket); attempt += 1) {
    await new Promise((resolveWait) => setTimeout(resolveWait, 10));
  }
  execFileSync('ssh-add', ['-q', keyPath], { env: { ...process.env, SSH_AUTH_SOCK: socket } });
  return { socket, stop: () => child.kill('SIGTERM') };
}
