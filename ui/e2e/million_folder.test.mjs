// A folder of a million empty files, on a file system of the test's own, listed in both hosts: in
// Chromium against `korvel --serve`, and in the desktop window driven through WebKitWebDriver. Its
// answer is some 200 MB, far more than a page may leave unread. No timings or memory figures:
// bench/million_folder_bench.mjs measures those.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { hookTimeout, launchBrowser, makeEmptyFiles, makeTempHome, paneListing, privateTmpfs, startServe, waitFor, withPage } from './harness.mjs';
import { typeLeftLocation, which, withMainWindow } from './desktop_display.mjs';

const count = 1_000_000;
const last = `f${String(count - 1).padStart(7, '0')}.dat`;

let own;
let share;
let folder;
before(async () => {
  own = makeTempHome();
  folder = join(own.root, 'million');
  share = await privateTmpfs(folder, { size: '256m', inodes: count + 1000 });
  if (!share.why) makeEmptyFiles(folder, count, share.run);
}, { timeout: 120000 });
after(async () => {
  if (!share.why) await share.stop();
  own.cleanup();
}, { timeout: hookTimeout });

// In the page: scrolls the left pane to its end and answers whether the last row shows `last`.
const lastRowShows = `async (last) => {
  const grid = document.querySelector('[role="grid"][data-pane="left"]');
  grid.scrollTop = grid.scrollHeight;
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return [...grid.querySelectorAll('[role="row"] .label')].some((label) => label.textContent === last);
}`;

test('a folder of a million files lists in the browser page, and the page keeps its connection', { timeout: 300000 }, async (t) => {
  if (share.why) return t.skip(`no private tmpfs: ${share.why}`);
  const served = await startServe(own.env, { enter: share.enter });
  const browser = await launchBrowser();
  try {
    await withPage(browser, served.url, { panes: { left: folder, right: own.home } }, async (page) => {
      await page.waitForSelector(`${paneListing('left', folder)} [role="row"]`, { timeout: 240000 });
      assert.equal(await page.evaluate(`(${lastRowShows})(${JSON.stringify(last)})`), true);
    });
    assert.doesNotMatch(served.stderr(), /connection was closed/);
  } finally {
    await browser.close();
    await served.stop();
  }
});

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));

test('a folder of a million files lists in the desktop window', { skip: missing.length ? `no ${missing.join(', ')}` : false, timeout: 300000 }, async (t) => {
  if (share.why) return t.skip(`no private tmpfs: ${share.why}`);
  await withMainWindow(async (session) => {
    await typeLeftLocation(session, folder);
    await waitFor(async () => (await session.run(`async (folder) => {
      const grid = document.querySelector('[role="grid"][data-pane="left"]');
      return !!grid && grid.dataset.dir === folder && !!grid.querySelector('[role="row"]');
    }`, folder)).value, 'the million files to be listed', 240000);
    assert.equal((await session.run(lastRowShows, last)).value, true);
  }, { enter: share.enter });
});
