// The shell's page script in Chromium against `korvel --serve`: the bridge object, in-page dialogs
// and menus, and the settings window opened by the back end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile } from './harness.mjs';

let home;
let serve;
let browser;
serveForFile((started) => ({ home, serve, browser } = started));

async function openMain() {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(serve.url);
  await page.waitForFunction(() => window.__KORVEL__ !== undefined);
  return { context, page, errors };
}

test('the bridge object talks to the back end', async () => {
  const { context, page, errors } = await openMain();
  try {
    const facts = await page.evaluate(() => ({ label: window.__KORVEL__.windowLabel, kind: window.__KORVEL__.host.kind }));
    assert.deepEqual(facts, { label: 'main', kind: 'serve' });
    assert.equal(await page.evaluate(() => window.__KORVEL__.invoke('plugin:app|version')), '0.1.1');
    const refused = await page.evaluate(() => window.__KORVEL__.invoke('List_dir', { path: '/' }).catch((error) => error));
    assert.equal(refused, 'Command List_dir not found');

    const heard = await page.evaluate(async () => {
      const bridge = window.__KORVEL__;
      const payloads = [];
      const unlisten = await bridge.listen('prefs-changed', (payload) => payloads.push(payload));
      await bridge.emit('prefs-changed', { n: 1 });
      await bridge.emit('prefs-changed', { n: 2 });
      await unlisten();
      await bridge.emit('prefs-changed', { n: 3 });
      return payloads;
    });
    assert.deepEqual(heard, [{ n: 1 }, { n: 2 }]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the page lists the home folder through the bridge', async () => {
  writeFileSync(join(home.home, 'listed-through-the-bridge.txt'), 'x');
  const { context, page } = await openMain();
  try {
    const listing = await page.evaluate(async () => {
      const bridge = window.__KORVEL__;
      const path = await bridge.invoke('home_dir');
      return bridge.invoke('list_dir', { path, sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: false });
    });
    assert.equal(listing.path, home.home);
    assert.ok(listing.entries.some((entry) => entry.name === 'listed-through-the-bridge.txt' && entry.kind === 'file'));

    // The same file loads through the local-file address, as a preview frame would load it.
    const text = await page.evaluate(async (path) => {
      const response = await fetch(window.__KORVEL__.localFileUrl(path));
      return { status: response.status, policy: response.headers.get('content-security-policy'), body: await response.text() };
    }, join(home.home, 'listed-through-the-bridge.txt'));
    assert.deepEqual(text, { status: 200, policy: "sandbox; frame-ancestors 'self'", body: 'x' });
  } finally {
    await context.close();
  }
});

test('the page loads nothing from elsewhere', async () => {
  const { context, page } = await openMain();
  try {
    const blocked = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = [];
          document.addEventListener('securitypolicyviolation', (event) => {
            seen.push(event.effectiveDirective);
            if (seen.length === 2) resolve(seen.sort());
          });
          const image = document.createElement('img');
          image.src = 'http://127.0.0.2:9/elsewhere.png';
          document.body.appendChild(image);
          fetch('http://127.0.0.2:9/elsewhere.json').catch(() => {});
        }),
    );
    assert.deepEqual(blocked, ['connect-src', 'img-src']);
    const inline = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve(true);
          image.onerror = () => resolve(false);
          image.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
        }),
    );
    assert.equal(inline, true);
  } finally {
    await context.close();
  }
});

test('confirm and alert are drawn in the page', async () => {
  const { context, page } = await openMain();
  try {
    await page.evaluate(() => {
      window.__answer = window.confirm('Move “a.txt” to the Trash?');
    });
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.korvel-dialog-message').textContent(), 'Move “a.txt” to the Trash?');
    await dialog.getByRole('button', { name: 'OK' }).click();
    assert.equal(await page.evaluate(() => window.__answer), true);

    await page.evaluate(() => {
      window.__answer = window.confirm('Again?');
    });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__answer), false);
    assert.equal(await dialog.count(), 0);
  } finally {
    await context.close();
  }
});

test('menus are drawn at the pointer and send the chosen item on their channel', async () => {
  const { context, page } = await openMain();
  try {
    await page.evaluate(async () => {
      const bridge = window.__KORVEL__;
      window.__chosen = [];
      const handler = bridge.channel((id) => window.__chosen.push(id));
      const [rid] = await bridge.invoke('plugin:menu|new', {
        kind: 'Menu',
        handler,
        options: {
          items: [
            { id: 'copy', text: '&Copy', accelerator: 'CmdOrCtrl+C' },
            { kind: 'Predefined', item: 'Separator' },
            { id: 'both', text: 'Tom && Jerry', kind: 'CheckMenuItem', checked: true },
            { kind: 'Submenu', text: 'More', items: [{ id: 'deep', text: 'Deep item' }] },
          ],
        },
      });
      window.__popup = bridge.invoke('plugin:menu|popup', { rid, at: { x: 40, y: 30 } });
      window.__rid = rid;
    });
    const menu = page.getByRole('menu').first();
    await menu.waitFor();
    const box = await menu.boundingBox();
    assert.deepEqual([Math.round(box.x), Math.round(box.y)], [40, 30]);
    assert.equal(await page.getByRole('menuitem', { name: /Copy/ }).locator('.korvel-menu-accelerator').textContent(), 'Ctrl+C');
    assert.equal(await page.getByRole('menuitemcheckbox').locator('.korvel-menu-text').textContent(), 'Tom & Jerry');
    assert.equal(await page.getByRole('menuitemcheckbox').getAttribute('aria-checked'), 'true');
    await page.getByRole('menuitem', { name: /More/ }).hover();
    await page.getByRole('menuitem', { name: /Deep item/ }).click();
    await page.evaluate(() => window.__popup);
    assert.deepEqual(await page.evaluate(() => window.__chosen), ['deep']);

    // Escape closes a menu without a choice.
    await page.evaluate(() => {
      window.__popup = window.__KORVEL__.invoke('plugin:menu|popup', { rid: window.__rid });
    });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__popup);
    assert.equal(await page.getByRole('menu').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__chosen), ['deep']);
  } finally {
    await context.close();
  }
});

test('open_settings opens the settings window on its tab', async () => {
  const { context, page } = await openMain();
  try {
    const popup = context.waitForEvent('page');
    await page.evaluate(() => window.__KORVEL__.invoke('open_settings', { tab: 'keyboard' }));
    const settings = await popup;
    await settings.waitForFunction(() => window.__KORVEL__ !== undefined);
    const url = new URL(settings.url());
    assert.equal(url.pathname + url.search + url.hash, '/index.html?window=settings#settings/keyboard');
    assert.equal(await settings.evaluate(() => window.__KORVEL__.windowLabel), 'settings');
    assert.equal(await settings.evaluate(() => window.__KORVEL__.invoke('plugin:app|version')), '0.1.1');

    // Closing the main window closes the settings window.
    const closed = settings.waitForEvent('close');
    await page.close();
    await closed;
  } finally {
    await context.close();
  }
});
