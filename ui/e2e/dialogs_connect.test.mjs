// The connect sheet and the log-in questions in Chromium against `korvel --serve`, with a real
// sshd on 127.0.0.1, an alias in the temporary ~/.ssh/config and a private keyring session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunKeyring, canRunSshd, hookTimeout, launchBrowser, makeTempHome, recordBridge, startServe, startSshd } from './harness.mjs';

const password = 'sesame-e2e';
const skip = !canRunSshd()
  ? 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)'
  : canRunKeyring()
    ? false
    : 'gnome-keyring or dbus is not installed (scripts/deps installs them)';

let home;
let sshd;
let serve;
let browser;
let page;
let bridge;
let remoteFolder;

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
  serve = await startServe(env, { keyring: true });
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  page = await context.newPage();
  bridge = recordBridge(page);
  await page.goto(serve.url);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);
}, { timeout: hookTimeout });

after(async () => {
  try {
    await browser?.close();
    await serve?.stop();
    await sshd?.stop();
  } finally {
    home?.cleanup();
  }
}, { timeout: hookTimeout });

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
  const since = bridge.sentCount();
  await sheet.getByRole('button', { name: 'Connect' }).click();
  const question = page.getByRole('dialog', { name: /^Connect to “build/ });
  await question.waitFor({ timeout: 30000 });
  await question.getByRole('button', { name: 'Connect' }).click();
  const login = page.getByRole('dialog', { name: /^Log In to “build/ });
  await login.waitFor({ timeout: 30000 });
  await login.getByRole('button', { name: 'Cancel' }).click();
  await login.waitFor({ state: 'detached' });
  // The connection ends quietly: once its answer has reached the page, nothing new shows.
  const reply = await bridge.reply('remote_connect', since);
  assert.ok('err' in reply, JSON.stringify(reply));
  await page.evaluate(() => new Promise((resolveFrame) => requestAnimationFrame(() => requestAnimationFrame(resolveFrame))));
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
