// Open With in Chromium against `korvel --serve`: an application installed in the data home, with
// no mimeinfo.cache anywhere beside it, is offered with its icon and opens the item; one whose icon
// is a name of the desktop's icon theme shows that theme's icon; a browser page offers no
// "Other…", which it could not show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installThemedApplication, paneListing, serveForFile, tinyPng, withPage } from './harness.mjs';

let home;
let serve;
let browser;
let opened;
let themed;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    writeFileSync(join(home.home, 'plan.txt'), 'plan');
    opened = join(home.root, 'opened');
    const record = join(home.root, 'record');
    writeFileSync(record, `#!/bin/sh\nprintf '%s\\n' "$@" > '${opened}'\n`);
    chmodSync(record, 0o755);
    const icon = join(home.root, 'viewer.png');
    writeFileSync(icon, tinyPng);
    const applications = join(home.env.XDG_DATA_HOME, 'applications');
    mkdirSync(applications, { recursive: true });
    writeFileSync(
      join(applications, 'korvel-test-viewer.desktop'),
      `[Desktop Entry]\nType=Application\nName=Korvel Test Viewer\nExec=${record} %F\nIcon=${icon}\nMimeType=text/plain;\n`,
    );
    themed = installThemedApplication(home);
  },
});

test('Open With lists the data home’s applications with their icons, without Other…, and opens with one', async () => {
  const path = join(home.home, 'plan.txt');
  await withPage(browser, serve.url, { ready: `${paneListing('left', home.home)} [role="row"]` }, async (page) => {
    await page.click(`[role="grid"][data-pane="left"] [role="row"][data-path="${path}"]`, { button: 'right' });
    const openWith = page.locator('.korvel-menu-item', { hasText: 'Open With' });
    await openWith.hover();
    const submenu = openWith.locator(':scope > .korvel-menu');
    await submenu.waitFor();
    const viewer = submenu.locator('.korvel-menu-item', { hasText: 'Korvel Test Viewer' });
    await viewer.waitFor();
    for (const item of [viewer, submenu.locator('.korvel-menu-item', { hasText: themed })]) {
      const icon = item.locator('img');
      await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await icon.elementHandle());
      assert.deepEqual(await icon.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [18, 18]);
    }
    assert.equal(await submenu.locator('.korvel-menu-item', { hasText: 'Other…' }).count(), 0);

    await viewer.click();
    await page.waitForFunction(() => !document.querySelector('.korvel-menu-layer'));
    for (let waited = 0; waited < 10000 && !existsSync(opened); waited += 50) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(readFileSync(opened, 'utf8'), `${path}\n`);
  });
});
