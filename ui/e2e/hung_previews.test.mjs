// Pictures on a share that hangs, previewed one after the other in the info panel, in Chromium
// against `korvel --serve`: their loads hold every connection the browser keeps for the page's
// address for as long as the share hangs, and the page's own bridge still brings it a large
// listing and the watcher's news.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeTempHome, paneListing, privateTmpfs, startServe, withPage } from './harness.mjs';
import { heldPictures, previewEach } from './hung_pictures.mjs';

const pictures = 20;
// Some 200 bytes an entry: the listing goes by reference.
const entries = 7000;

test('previews that hang hold up neither a large listing nor an event of the page', { timeout: 180000 }, async (t) => {
  const own = makeTempHome();
  const folder = join(own.root, 'share');
  const share = await privateTmpfs(folder);
  if (share.why) {
    own.cleanup();
    return t.skip(`no private tmpfs: ${share.why}`);
  }
  const seven = join(own.home, 'seven');
  mkdirSync(seven);
  for (let index = 0; index < entries; index += 1) writeFileSync(join(seven, `entry-${String(index).padStart(5, '0')}.dat`), '');
  const pictured = await heldPictures(share, folder, pictures);
  const { held } = pictured;
  const served = await startServe(own.env, { enter: share.enter });
  const browser = await launchBrowser();
  try {
    if (held.why) return t.skip(`fanotify is unavailable: ${held.why}`);
    await withPage(browser, served.url, { panes: { left: folder, right: own.home }, ready: `${paneListing('left', folder)} [role="row"]` }, async (page) => {
      await previewEach(page, folder, pictured);

      await page.locator(`[role="grid"][data-pane="right"]`).click({ position: { x: 300, y: 400 } });
      await page.keyboard.press('Control+KeyL');
      const field = page.locator('section[aria-label="right pane"] input[aria-label="Location"]');
      await field.fill(seven);
      await field.press('Enter');
      const row = (name) => `${paneListing('right', seven)} [role="row"][data-path="${join(seven, name)}"]`;
      // Longer than any listing takes, and far shorter than the pictures hold the connections.
      await page.waitForSelector(row('entry-00000.dat'), { timeout: 15000 });
      writeFileSync(join(seven, 'a-new-one.dat'), '');
      await page.waitForSelector(row('a-new-one.dat'), { state: 'attached', timeout: 15000 });
      assert.ok(held.held() >= 1, "the share still hangs");
    });
  } finally {
    await browser.close();
    await held.stop();
    await served.stop();
    await share.stop();
    own.cleanup();
  }
});
