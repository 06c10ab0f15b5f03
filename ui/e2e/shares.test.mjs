// Network shares through the connect sheet in Chromium against `korvel --serve`, with Samba on
// 127.0.0.1 and GVfs on a session bus of the test's own (tests/support/test_smb_session.py): the
// server's questions are answered in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  artifactsDir,
  firstLine,
  goToLocation,
  hookTimeout,
  launchBrowser,
  makeTempHome,
  recordBridge,
  repoRoot,
  spawnGroup,
  startServe,
  stopProcess,
  waitFor,
} from './harness.mjs';

const needed = ['/usr/sbin/smbd', '/usr/libexec/gvfsd', '/usr/libexec/gvfsd-fuse', '/usr/libexec/gvfsd-smb', '/usr/bin/fusermount3'];
const skip =
  process.getuid?.() !== 0
    ? 'needs root: smbd maps the share’s user to root, and only root may mount FUSE here'
    : !existsSync('/dev/fuse')
      ? 'there is no /dev/fuse for GVfs’s FUSE folder'
      : needed.find((path) => !existsSync(path))
        ? `needs ${needed.find((path) => !existsSync(path))} (scripts/deps installs samba, gvfs-backends and gvfs-fuse)`
        : false;

let home;
let session;
let smb;
let serve;
let browser;
let page;
let bridge;

before(async () => {
  if (skip) return;
  home = makeTempHome();
  session = spawnGroup('/usr/bin/python3', [join(repoRoot, 'tests', 'support', 'test_smb_session.py'), join(home.root, 'smb')], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  smb = JSON.parse((await firstLine(session, 'test_smb_session.py')).line);
  if (smb.error) throw new Error(`the Samba and GVfs session did not start: ${smb.error}`);
  writeFileSync(join(smb.secret, 'private.txt'), 'secret');
  writeFileSync(join(smb.guest, 'notes.txt'), 'for guests');
  serve = await startServe({ ...home.env, ...sessionEnv() });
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
    // Closing its input unmounts GVfs's FUSE folder and stops every server of the session.
    // Its own shutdown gives each of its two groups up to 5 s to end on SIGTERM and 5 s more after
    // SIGKILL: wait for all of that, or a kill from here leaves its servers and mount behind.
    if (session) await stopProcess(session, 'the Samba and GVfs session', { ask: () => session.stdin.end(), grace: 30000 });
  } finally {
    home?.cleanup();
  }
}, { timeout: hookTimeout });

// What a program needs to reach the test's GVfs.
const sessionEnv = () => ({ DBUS_SESSION_BUS_ADDRESS: smb.bus, XDG_RUNTIME_DIR: smb.runtime, GVFS_REMOTE_VOLUME_MONITOR_IGNORE: '1' });

const shareFolder = (share, port = smb.port) => `${smb.fuse}/smb-share:port=${port},server=127.0.0.1,share=${share}`;

async function connect(share) {
  await page.locator('[role="grid"][data-pane="left"]').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+k');
  const sheet = page.getByRole('dialog', { name: 'Connect to Server' });
  await sheet.getByLabel('Protocol').selectOption('smb');
  await sheet.getByLabel('Server', { exact: true }).fill('127.0.0.1');
  await sheet.getByLabel('Port', { exact: true }).fill(String(smb.port));
  await sheet.getByLabel('Share', { exact: true }).fill(share);
  const box = sheet.getByRole('checkbox', { name: 'Add to Servers in the sidebar' });
  if (await box.isChecked()) await box.click();
  await sheet.getByRole('button', { name: 'Connect' }).click();
  return page.getByRole('dialog', { name: 'Log In to “127.0.0.1”' });
}

const listed = (share, name) =>
  page.waitForSelector(`[role="grid"][data-pane="left"][data-dir^="${shareFolder(share)}"] [role="row"][data-path$="/${name}"]`, {
    timeout: 30000,
  });

test('a password share asks in the page, again after a wrong password, and opens', { skip }, async () => {
  const login = await connect('secretshare');
  await login.getByText('Enter user and password for share “secretshare” on “127.0.0.1”').waitFor();
  await login.getByLabel('User', { exact: true }).fill(smb.user);
  await login.getByLabel('Password', { exact: true }).fill('not the password');
  await login.getByRole('button', { name: 'Log In' }).click();

  await login.getByText('That password didn’t work. Try again.').waitFor();
  await login.getByLabel('User', { exact: true }).fill(smb.user);
  await login.getByLabel('Password', { exact: true }).fill(smb.password);
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'share-login.png') });
  await login.getByRole('button', { name: 'Log In' }).click();
  await listed('secretshare', 'private.txt');

  // The sidebar shows the server's sizes, never zero free.
  const volume = page.locator('[title*=" available of "]').filter({ hasText: 'secretshare on 127.0.0.1' });
  await volume.waitFor({ timeout: 30000 });
  assert.match(await volume.getAttribute('title'), /^[1-9][\d.]* [KMGT]B available of [1-9][\d.]* [KMGT]B$/);
  await page.screenshot({ path: join(artifactsDir, 'share-open.png') });

  await page.getByRole('button', { name: 'Eject secretshare on 127.0.0.1' }).click();
  await volume.waitFor({ state: 'detached', timeout: 30000 });
  assert.equal(existsSync(shareFolder('secretshare')), false);
});

test('cancelling the question says nothing; a guest share opens with the guest choice', { skip }, async () => {
  let login = await connect('guestshare');
  await login.getByRole('button', { name: 'Cancel' }).click();
  await login.waitFor({ state: 'detached' });
  // The cancelled connection ends without a toast: the next question still comes, on its own.
  login = await connect('guestshare');
  await login.getByRole('checkbox', { name: 'Connect as a guest' }).check();
  await login.getByRole('button', { name: 'Log In' }).click();
  await listed('guestshare', 'notes.txt');
  assert.deepEqual(await page.locator('[role="status"]').filter({ hasText: /could not|Could not/i }).allTextContents(), []);
});

async function openGuestShare() {
  if (existsSync(shareFolder('guestshare'))) return;
  const login = await connect('guestshare');
  await login.getByRole('checkbox', { name: 'Connect as a guest' }).check();
  await login.getByRole('button', { name: 'Log In' }).click();
  await listed('guestshare', 'notes.txt');
}

async function show(path) {
  await goToLocation(page, 'left', path);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${path}"] [role="row"]`, { timeout: 30000 });
}

const row = (path) => page.locator(`[role="grid"][data-pane="left"] [role="row"][data-path="${path}"]`);

async function renameAll(folder, first, last) {
  await row(join(folder, first)).click();
  await row(join(folder, last)).click({ modifiers: ['Shift'] });
  await page.keyboard.press('F2');
  const dialog = page.getByRole('dialog', { name: 'Rename 3 Items' });
  await dialog.waitFor();
  return dialog;
}

test('a batch that changes only the letter case renames three files on the share', { skip }, async () => {
  const onServer = join(smb.guest, 'casedir');
  mkdirSync(onServer);
  for (const name of ['a.txt', 'b.txt', 'c.txt', 'notes.TXT']) writeFileSync(join(onServer, name), name);
  await openGuestShare();
  const folder = `${shareFolder('guestshare')}/casedir`;
  await show(folder);

  let dialog = await renameAll(folder, 'a.txt', 'c.txt');
  await dialog.getByLabel('Rule').selectOption('case');
  await dialog.getByLabel('Case', { exact: true }).selectOption('upper');
  await dialog.getByText('3 items will be renamed.').waitFor();
  await dialog.getByRole('button', { name: 'Rename', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(readdirSync(onServer).sort(), ['A.txt', 'B.txt', 'C.txt', 'notes.TXT']);
  assert.equal(readFileSync(join(onServer, 'B.txt'), 'utf8'), 'b.txt');
  await row(join(folder, 'C.txt')).waitFor();

  // The share finds "notes.TXT" under "NOTES.txt": the preview says so before anything is renamed.
  dialog = await renameAll(folder, 'A.txt', 'C.txt');
  await dialog.getByLabel('Rule').selectOption('replace');
  await dialog.getByLabel('Find').fill('A');
  await dialog.getByLabel('Replace with').fill('NOTES');
  await dialog.getByText('Match case').click();
  await dialog.getByText('1 name can’t be used: “NOTES.txt” already exists.').waitFor();
  assert.ok(await dialog.getByRole('button', { name: 'Rename', exact: true }).isDisabled());
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(readdirSync(onServer).sort(), ['A.txt', 'B.txt', 'C.txt', 'notes.TXT']);
});

test('a frozen share holds neither the sidebar nor the volume watcher: another server’s share appears', { skip }, async () => {
  const gio = (...args) => execFileSync('/usr/bin/gio', args, { env: { ...process.env, ...home.env, ...sessionEnv() }, stdio: 'ignore', timeout: 30000 });
  const frozen = shareFolder('guestshare');
  const other = shareFolder('guestshare', smb.otherPort);
  if (!existsSync(frozen)) gio('mount', '--anonymous', `smb://127.0.0.1:${smb.port}/guestshare`);
  // GVfs's FUSE daemon serves ten calls at once: with as many held by a frozen share, its whole
  // folder stops answering, the listing of the shares in it included. Each call waits in a folder
  // of its own: calls into one folder wait for each other in the kernel.
  const held = 12;
  for (let i = 0; i < held; i++) {
    mkdirSync(join(smb.guest, `folder-${i}`), { recursive: true });
    statSync(join(frozen, `folder-${i}`));
  }
  process.kill(-smb.pids[0], 'SIGSTOP');
  const readers = [];
  try {
    for (let i = 0; i < held; i++) readers.push(spawn('/usr/bin/stat', [join(frozen, `folder-${i}`, 'never-looked-up')], { stdio: 'ignore' }));
    const waiting = (reader) => {
      try {
        return readFileSync(`/proc/${reader.pid}/wchan`, 'utf8') === 'request_wait_answer';
      } catch {
        return false;
      }
    };
    await waitFor(() => readers.every(waiting), 'the calls into the frozen share', 20000, 20);

    // The frozen share's sizes are waited for until their deadline alone; were the shares listed
    // from GVfs's folder, places would wait until the server came back.
    const places = await Promise.race([
      page.evaluate(() => window.__KORVEL__.invoke('places')),
      new Promise((_, reject) => setTimeout(() => reject(new Error('places waited for the frozen share')), 5000)),
    ]);
    const listed = places.volumes.find((volume) => volume.path === frozen);
    assert.ok(listed, JSON.stringify(places.volumes));
    assert.equal(listed.total, null);

    // Another program mounts another server's share: the page hears of it and lists it.
    const heard = bridge.events('volumes-changed');
    gio('mount', '--anonymous', `smb://127.0.0.1:${smb.otherPort}/guestshare`);
    await page.locator(`[role="list"][aria-label="Locations"] [data-drop-dir="${other}"]`).waitFor({ timeout: 30000 });
    assert.ok(bridge.events('volumes-changed') > heard);
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, 'share-frozen.png') });
  } finally {
    process.kill(-smb.pids[0], 'SIGCONT');
    await Promise.all(readers.map((reader) => (reader.exitCode === null && reader.signalCode === null ? once(reader, 'exit') : null)));
  }
});
