// The side panels on a server's folder: a real sshd on 127.0.0.1 logged in to with an agent key.
// Small media is fetched and plays, large media keeps its icon, text is read remotely, a folder
// has no local facts, a name that is not UTF-8 is read and opened, and the terminal starts in
// home with no way to the server's folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, hookTimeout, launchBrowser, makeTempHome, paneListing, startAgent, startServe, startSshd, withPage } from './harness.mjs';

const canRun = canRunSshd();
const skip = canRun ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';

let home;
let serve;
let browser;
let sshd;
let agent;
let port;
let folder;

// Silence as 8 kHz, 8-bit mono PCM, padded to `bytes` when given.
function wav(seconds, bytes = 0) {
  const samples = Math.max(8000 * seconds, bytes - 44);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + samples, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(8000, 24);
  header.writeUInt32LE(8000, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, Buffer.alloc(samples, 0x80)]);
}

before(async () => {
  if (!canRun) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'));
  port = sshd.port;
  agent = await startAgent(join(home.root, 'agent'), sshd.identity);

  // The host is known already, so connecting asks nothing.
  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), `${sshd.knownHostsLine}\n`);

  folder = mkdtempSync(join(home.root, 'served-'));
  writeFileSync(join(folder, 'small.wav'), wav(2));
  writeFileSync(join(folder, 'large.wav'), wav(1, 40 * 1000 * 1000));
  writeFileSync(join(folder, 'notes.md'), '# Remote notes\n');
  mkdirSync(join(folder, 'sub'));
  // Names that are not UTF-8: "odd\xff.md", and "dir\xfe" holding "inside.txt".
  writeFileSync(Buffer.concat([Buffer.from(`${folder}/odd`), Buffer.from([0xff]), Buffer.from('.md')]), '# Not UTF-8\n');
  mkdirSync(Buffer.concat([Buffer.from(`${folder}/dir`), Buffer.from([0xfe])]));
  writeFileSync(Buffer.concat([Buffer.from(`${folder}/dir`), Buffer.from([0xfe]), Buffer.from('/inside.txt')]), 'inside');
  chmodSync(folder, 0o755);
  serve = await startServe({ ...home.env, SSH_AUTH_SOCK: agent.socket, USER: 'root' });
  browser = await launchBrowser();
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  await sshd?.stop();
  await agent?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const info = (page) => page.locator('aside[aria-label="Information"]');
const fact = (page, label) => info(page).locator(`dd[data-fact="${label}"]`);
const server = () => `sftp://root@127.0.0.1:${port}`;
const remote = (name = '') => `${server()}${folder}${name === '' ? '' : `/${name}`}`;

// Records the commands the page sends over the bridge.
function recordCommands(page) {
  const sent = [];
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.cmd) sent.push({ cmd: message.cmd, args: message.args ?? null });
      } catch {
        // Not a bridge message.
      }
    });
  });
  return (cmd) => sent.filter((message) => message.cmd === cmd).map((message) => message.args);
}

async function withServerPane(body) {
  const options = { viewport: { width: 1400, height: 820 }, prepare: recordCommands, ready: paneListing('left', home.home) };
  return withPage(browser, serve.url, options, async (page, sent) => {
    const connected = await page.evaluate((url) => window.__KORVEL__.invoke('remote_connect', { url }), server());
    assert.equal(connected, `${server()}/root`);
    // Go to Folder takes a server's address.
    await page.keyboard.press('Control+Shift+KeyG');
    const field = page.locator('[data-modal] input');
    await field.fill(remote());
    await field.press('Enter');
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"] [role="row"]`);
    return body(page, sent);
  });
}

const row = (page, name) => page.locator(`${grid('left')} [role="row"][data-path="${remote(name)}"]`);

test('server media up to 32 MiB is fetched and plays; a 40 MB file keeps its icon', { skip }, async () => {
  await withServerPane(async (page, sent) => {
    await page.getByRole('button', { name: 'Show Preview' }).click();
    await row(page, 'small.wav').click();
    await fact(page, 'Duration').waitFor();
    assert.equal(await fact(page, 'Duration').textContent(), '0:02');
    assert.deepEqual(sent('remote_fetch'), [{ path: remote('small.wav') }]);

    await row(page, 'large.wav').click();
    await info(page).getByText('large.wav', { exact: true }).waitFor();
    // The panel settles on the icon; by then it would have asked for the file if it meant to.
    await info(page).locator('.preview svg.file-icon').waitFor();
    assert.equal(await info(page).locator('audio').count(), 0);
    assert.equal(await info(page).locator('.preview svg.file-icon').count(), 1);
    assert.equal(sent('remote_fetch').length, 1);

    await row(page, 'notes.md').click();
    await page.waitForFunction(() => document.querySelector('aside pre')?.textContent === '# Remote notes\n');
    assert.deepEqual(sent('details'), []);

    await row(page, 'sub').click();
    await info(page).getByText('sub', { exact: true }).waitFor();
    const labels = await info(page).locator('dt').allTextContents();
    for (const local of ['Contains', 'Opened', 'Original', 'Permissions', 'Owner']) assert.ok(!labels.includes(local), labels.join());
    assert.equal(await fact(page, 'Where').textContent(), remote());
  });
});

test('a server name that is not UTF-8 is previewed and opened from the row that shows it', { skip }, async () => {
  await withServerPane(async (page) => {
    await page.getByRole('button', { name: 'Show Preview' }).click();
    await row(page, 'odd\uFFFD.md').click();
    await page.waitForFunction(() => document.querySelector('aside pre')?.textContent === '# Not UTF-8\n');
    await row(page, 'dir\uFFFD').dblclick();
    await page.waitForSelector(`${grid('left')}[data-dir="${remote('dir\uFFFD')}"] [role="row"][data-path="${remote('dir\uFFFD/inside.txt')}"]`);
  });
});

test('a server pane starts the terminal in home, and its menu has no way to the pane’s folder', { skip }, async () => {
  await withServerPane(async (page, sent) => {
    await page.keyboard.press('F4');
    const panel = page.locator('[role="region"][aria-label="Terminal"]');
    await panel.waitFor();
    await page.waitForFunction(() => /[$#%>]\s*$/.test(document.querySelector('.xterm-rows')?.innerText ?? ''), null, {
      timeout: 15000,
    });
    assert.equal(sent('term_open')[0].cwd, home.home);
    await panel.click({ button: 'right' });
    await page.locator('.korvel-menu-item').first().waitFor();
    const items = await page.locator('.korvel-menu-item .korvel-menu-text').allTextContents();
    assert.ok(!items.includes('Go to Pane’s Folder'), items.join());
    assert.ok(items.includes('Hide Terminal'), items.join());
    await page.keyboard.press('Escape');
    assert.deepEqual(sent('term_cd'), []);
  });
});
