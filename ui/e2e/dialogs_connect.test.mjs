// The connect sheet and the log-in questions in Chromium against `korvel --serve`, with a real
// sshd on 127.0.0.1, an alias in the temporary ~/.ssh/config and a private keyring session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, korvelBinary, launchBrowser, makeTempHome, startSshd } from './harness.mjs';

const password = 'sesame-e2e';
const keyringReady = existsSync('/usr/bin/gnome-keyring-daemon') && existsSync('/usr/bin/dbus-run-session');
const skip = !canRunSshd()
  ? 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)'
  : keyringReady
    ? false
    : 'gnome-keyring or dbus is not installed (scripts/deps installs them)';

let home;
let sshd;
let serve;
let browser;
let page;
let remoteFolder;

// `korvel --serve` in a D-Bus session of its own whose keyring is unlocked, so that remembered
// passwords go to a keyring that ends with the test.
async function startServeWithKeyring(env) {
  const script =
    'printf %s keyring-unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null' +
    ' && exec "$0" --serve --port 0';
  const child = spawn('/usr/bin/dbus-run-session', ['--', '/bin/sh', '-c', script, korvelBinary()], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    // Its own process group, so stopping it ends the bus, the keyring and korvel together.
    detached: true,
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const line = await new Promise((resolve, reject) => {
    let buffered = '';
    const timer = setTimeout(() => reject(new Error(`korvel --serve printed no address; stderr: ${stderr}`)), 20000);
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      const newline = buffered.indexOf('\n');
      if (newline < 0) return;
      clearTimeout(timer);
      resolve(buffered.slice(0, newline));
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`korvel --serve exited with ${code}; stderr: ${stderr}`));
    });
  });
  const match = /^Korvel is serving at (http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+)$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return {
    url: match[1],
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        process.kill(-child.pid, 'SIGTERM');
      }),
  };
}

before(async () => {
  if (skip) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'), { password });
  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'config'), `Host build\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User root\n`);
  // The server's files: a folder of the test's own, never the real home of its user.
  remoteFolder = join(home.root, 'served');
  mkdirSync(remoteFolder);
  writeFileSync(join(remoteFolder, 'marker.txt'), 'on the server');
  const env = { ...home.env, SSH_AUTH_SOCK: '' };
  serve = await startServeWithKeyring(env);
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  page = await context.newPage();
  await page.goto(serve.url);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);
});

after(async () => {
  await browser?.close();
  await serve?.stop();
  await sshd?.stop();
  home?.cleanup();
});

async function openSheet() {
  await page.locator(`[role="grid"][data-pane="left"]`).click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+k');
  const sheet = page.getByRole('dialog', { name: 'Connect to Server' });
  await sheet.waitFor();
  return sheet;
}

async function fillSheet(sheet, { sidebar }) {
  await sheet.getByLabel('Server', { exact: true }).fill('build');
  await sheet.getByLabel('Folder', { exact: true }).fill(remoteFolder);
  const box = sheet.getByRole('checkbox', { name: 'Add to Servers in the sidebar' });
  if ((await box.isChecked()) !== sidebar) await box.click();
}

const errorToasts = () => page.locator('[role="status"]').filter({ hasText: /./ }).allTextContents();
const listedRemote = () =>
  page.waitForSelector(`[role="grid"][data-pane="left"][data-dir^="sftp://"] [role="row"][data-path$="/marker.txt"]`, {
    timeout: 30000,
  });

test('Enter on a new host’s question refuses it', { skip }, async () => {
  const sheet = await openSheet();
  await fillSheet(sheet, { sidebar: false });
  await sheet.getByRole('button', { name: 'Connect' }).click();

  const question = page.getByRole('dialog', { name: /^Connect to “build/ });
  await question.waitFor({ timeout: 30000 });
  assert.ok(await question.getByRole('button', { name: 'Cancel' }).evaluate((button) => button === document.activeElement));
  await page.keyboard.press('Enter');
  await page.getByText(/^Not connected to “build.*”\.$/).waitFor({ timeout: 30000 });
  assert.equal(await page.getByRole('listitem').filter({ hasText: 'build' }).count(), 0);
});

test('Cancel on the password question shows no toast', { skip }, async () => {
  const before = await errorToasts();
  const sheet = await openSheet();
  await fillSheet(sheet, { sidebar: false });
  await sheet.getByRole('button', { name: 'Connect' }).click();
  const question = page.getByRole('dialog', { name: /^Connect to “build/ });
  await question.waitFor({ timeout: 30000 });
  await question.getByRole('button', { name: 'Connect' }).click();
  const login = page.getByRole('dialog', { name: /^Log In to “build/ });
  await login.waitFor({ timeout: 30000 });
  await login.getByRole('button', { name: 'Cancel' }).click();
  await login.waitFor({ state: 'detached' });
  // The connection ends quietly: nothing new shows, however long the back end takes to give up.
  await page.waitForTimeout(1500);
  assert.deepEqual(
    (await errorToasts()).filter((text) => !before.includes(text)),
    [],
  );
});

test('a password log-in lists the folder, joins the sidebar and is remembered', { skip }, async () => {
  const sheet = await openSheet();
  await fillSheet(sheet, { sidebar: true });
  await sheet.getByRole('button', { name: 'Connect' }).click();

  const first = page.getByRole('dialog', { name: /^Log In to “build/ });
  await first.waitFor({ timeout: 30000 });
  assert.equal(await first.locator('b').textContent(), 'root');
  await first.getByLabel('Password', { exact: true }).fill('wrong');
  await first.getByRole('checkbox', { name: 'Remember in the keyring' }).click();
  await first.getByLabel('Password', { exact: true }).press('Enter');

  const second = page.getByRole('dialog', { name: /^Log In to “build/ });
  await second.getByText('That password didn’t work. Try again.').waitFor({ timeout: 30000 });
  assert.equal(await second.getByLabel('Password', { exact: true }).inputValue(), '');
  assert.equal(await second.getByRole('checkbox', { name: 'Remember in the keyring' }).isChecked(), false);
  await second.getByLabel('Password', { exact: true }).fill(password);
  await second.getByRole('checkbox', { name: 'Remember in the keyring' }).click();
  await second.getByRole('button', { name: 'Log In' }).click();

  await listedRemote();
  const saved = page.getByRole('list', { name: 'Servers' }).getByRole('listitem').filter({ hasText: 'build' });
  await saved.waitFor();

  // Disconnected and connected again: the keyring answers, nobody is asked.
  await saved.getByRole('button', { name: 'Disconnect build' }).click();
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);
  assert.deepEqual(await page.evaluate(() => window.__KORVEL__.invoke('remote_connected')), []);
  await saved.getByRole('button', { name: 'build', exact: true }).click();
  await listedRemote();
  assert.equal(await page.getByRole('dialog').count(), 0);
});
