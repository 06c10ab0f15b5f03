// A pane's watch of a folder on a FUSE mount whose lookups never come back, as on a share whose
// server stopped answering, in Chromium against `korvel --serve`: it holds its own request alone;
// the panes' other watches answer, their folders' changes still show, and the late watch is
// dropped once the mount answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { goToLocation, launchBrowser, makeTempHome, paneListing, recordBridge, startServe, waitFor, withPage } from './harness.mjs';
import { heldDisk, ownDisksUnavailable } from './own_disks.mjs';

const row = (page, side, path) => page.locator(`[role="grid"][data-pane="${side}"] [role="row"][data-path="${path}"]`);
const shows = (page, side, folder) => page.waitForSelector(`${paneListing(side, folder)} [role="row"]`);

test('a watch hung on a frozen mount leaves every other watch answering and telling', async (t) => {
  const home = makeTempHome();
  for (const folder of ['a', 'b', 'c']) {
    mkdirSync(join(home.home, folder));
    writeFileSync(join(home.home, folder, `${folder}.txt`), folder);
  }
  // Beside the home, so that the fixture's own files are not among the home's.
  const share = join(home.root, 'share');
  mkdirSync(share);
  const frozenFolder = join(share, 'inside');
  const frozen = heldDisk(share);
  let browser;
  let serve;
  try {
    const unavailable = ownDisksUnavailable([frozen.disk]);
    if (unavailable) return t.skip(unavailable);
    serve = await startServe(home.env, { disks: [frozen.disk] });
    browser = await launchBrowser();
    const options = { prepare: recordBridge, ready: `${paneListing('left', home.home)} [role="row"]` };
    await withPage(browser, serve.url, options, async (page, bridge) => {
      const [a, b, c] = ['a', 'b', 'c'].map((folder) => join(home.home, folder));
      await goToLocation(page, 'left', a);
      await shows(page, 'left', a);
      await goToLocation(page, 'right', b);
      await shows(page, 'right', b);

      // The right pane's folder is on the share when its server stops: its watch waits in a lookup.
      const since = bridge.sentCount();
      page.evaluate((path) => window.__KORVEL__.invoke('watch_dir', { pane: 'right', path }), frozenFolder).catch(() => {});
      await waitFor(() => frozen.held() >= 1, 'the watch to be held in the kernel', 30000, 20);
      const lateAnswer = bridge.reply('watch_dir', since, 60000, (args) => args.path === frozenFolder);
      lateAnswer.catch(() => {});

      // The pane goes elsewhere: its new watch answers, and both panes' folders are still followed.
      await goToLocation(page, 'right', c);
      await shows(page, 'right', c);
      const watched = await bridge.reply('watch_dir', since, 20000, (args) => args.path === c);
      assert.ok('ok' in watched && watched.ok === null, JSON.stringify(watched));
      writeFileSync(join(a, 'late.txt'), 'late');
      await row(page, 'left', join(a, 'late.txt')).waitFor({ timeout: 20000 });
      writeFileSync(join(c, 'late.txt'), 'late');
      await row(page, 'right', join(c, 'late.txt')).waitFor({ timeout: 20000 });

      // Once the share answers, the late watch takes no pane's place: the pane still follows its folder.
      frozen.release();
      const late = await lateAnswer;
      assert.ok('ok' in late && late.ok === null, JSON.stringify(late));
      writeFileSync(join(c, 'after.txt'), 'after');
      await row(page, 'right', join(c, 'after.txt')).waitFor({ timeout: 20000 });
    });
  } finally {
    await browser?.close();
    await serve?.stop();
    frozen.close();
    home.cleanup();
  }
});
