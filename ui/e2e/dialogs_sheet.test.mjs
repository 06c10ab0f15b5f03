// The connect sheet in Chromium against `korvel --serve`: the aliases of the temporary
// ~/.ssh/config as suggestions, the hint for a chosen alias, what switching protocols changes, and
// an address typed key by key into Server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile } from './harness.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
    writeFileSync(
      join(home.home, '.ssh', 'config'),
      'Host build\n  HostName 127.0.0.1\n  Port 2222\n  User ci\nHost web\n  HostName web.example.org\n',
    );
  },
});

// Runs `body(page, sheet, server)` with the sheet opened from the toolbar in a fresh page.
async function withSheet(body) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  const page = await context.newPage();
  try {
    await page.goto(serve.url);
    await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);
    await page.getByRole('button', { name: 'Connect to Server', exact: true }).click();
    const sheet = page.getByRole('dialog', { name: 'Connect to Server' });
    await body(page, sheet, sheet.getByLabel('Server', { exact: true }));
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
}

test('the sheet suggests the aliases, tells a chosen one’s settings and keeps the fields across protocols', () =>
  withSheet(async (page, sheet, server) => {
    assert.ok(await server.evaluate((field) => field === document.activeElement));
    // The suggestions come with the answer of ssh_hosts, a moment after the sheet.
    await page.locator('datalist#ssh-hosts option').first().waitFor({ state: 'attached' });
    assert.deepEqual(
      await page.$$eval('datalist#ssh-hosts option', (options) => options.map((option) => [option.value, option.textContent])),
      [
        ['build', 'ci@127.0.0.1'],
        ['web', 'web.example.org'],
      ],
    );
    await server.fill('build');
    await sheet.getByText('From ~/.ssh/config: ci@127.0.0.1:2222').waitFor();
    const port = sheet.getByLabel('Port', { exact: true });
    assert.equal(await port.getAttribute('placeholder'), '2222');

    await sheet.getByLabel('User', { exact: true }).fill('me');
    await sheet.getByLabel('Folder', { exact: true }).fill('www');
    await sheet.getByLabel('Protocol').selectOption('smb');
    assert.equal(await sheet.getByText(/^From ~\/.ssh\/config/).count(), 0);
    assert.equal(await server.getAttribute('list'), null);
    assert.equal(await port.getAttribute('placeholder'), '445');
    assert.equal(await sheet.getByLabel('Share', { exact: true }).inputValue(), 'www');
    assert.equal(await server.inputValue(), 'build');
    await sheet.getByText('Your system connects to SMB servers and asks for the password itself.').waitFor();

    // A pasted address with a password fills the fields, and the sheet will not take it.
    await server.fill('sftp://bob:secret@nas:2200/~/src');
    assert.equal(await server.inputValue(), 'nas');
    assert.equal(await sheet.getByLabel('User', { exact: true }).inputValue(), 'bob:secret');
    await sheet.getByText('Leave the password out: Korvel asks for it when the server needs one.').waitFor();
    assert.ok(await sheet.getByRole('button', { name: 'Connect' }).isDisabled());
  }));

test('an address typed key by key into Server is split into the fields', () =>
  withSheet(async (page, sheet, server) => {
    const field = (name) => sheet.getByLabel(name, { exact: true }).inputValue();
    const connect = sheet.getByRole('button', { name: 'Connect' });
    await server.waitFor();

    // Half typed, the sheet says why it cannot connect yet.
    await page.keyboard.type('smb://', { delay: 0 });
    await sheet.getByText('Type the rest of the address, as in smb://user@server:port/share.').waitFor();
    assert.ok(await connect.isDisabled());
    await page.keyboard.type('user@host/share', { delay: 0 });
    assert.deepEqual(
      [await field('Protocol'), await field('User'), await field('Share')],
      ['smb', 'user', 'share'],
    );
    assert.ok(await connect.isEnabled());
    await page.keyboard.press('Tab');
    assert.equal(await server.inputValue(), 'host');

    await server.fill('');
    await server.focus();
    await page.keyboard.type('sftp://alice@127.0.0.1:2222/srv/data', { delay: 0 });
    assert.deepEqual(
      [await field('Protocol'), await field('User'), await field('Port'), await field('Folder')],
      ['sftp', 'alice', '2222', '/srv/data'],
    );
    assert.ok(await connect.isEnabled());
    await page.keyboard.press('Tab');
    assert.equal(await server.inputValue(), '127.0.0.1');
    assert.equal(await sheet.getByText(/^Type the rest of the address/).count(), 0);
  }));
