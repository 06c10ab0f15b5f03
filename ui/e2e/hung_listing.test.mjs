// A folder whose listing the kernel holds, as it holds a frozen network share's, in Chromium
// against `korvel --serve`: the pane leaves it at once (Back, another folder, another tab), keeps
// following changes of the folder it went to, the other pane works on, and the late answer is
// dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { goToLocation, paneListing, recordBridge, serveForFile, waitFor, withPage } from './harness.mjs';
import { gateOrSkip } from './fanotify_gate.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    for (const folder of ['a', 'b', 'frozen']) {
      mkdirSync(join(home.home, folder));
      writeFileSync(join(home.home, folder, `${folder}.txt`), folder);
    }
  },
});

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (page, side, path) => page.locator(`${grid(side)} [role="row"][data-path="${path}"]`);
const shows = (page, side, folder) => page.waitForSelector(`${paneListing(side, folder)} [role="row"]`);
// Resolves once the page has laid out and drawn two more frames.
const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

test('a pane whose listing hangs in the kernel goes elsewhere at once and drops the late answer', async (t) => {
  const frozen = join(home.home, 'frozen');
  const held = await gateOrSkip(t, frozen);
  if (!held) return;
  try {
    const options = { prepare: recordBridge, ready: `${paneListing('left', home.home)} [role="row"]` };
    await withPage(browser, serve.url, options, async (page, bridge) => {
      await row(page, 'left', join(home.home, 'a')).dblclick();
      await shows(page, 'left', join(home.home, 'a'));

      await goToLocation(page, 'left', frozen);
      await waitFor(() => held.held() >= 1, 'the listing to be held in the kernel', 30000, 20);
      const frozenAnswer = bridge.reply('list_dir', 0, 60000, (args) => args.path === frozen);
      // Awaited at the end; a failure before that leaves it unanswered.
      frozenAnswer.catch(() => {});

      // Back, while the listing is held: to the folder before the one shown.
      await page.keyboard.press('Control+BracketLeft');
      await shows(page, 'left', home.home);
      // The folder it went to is followed: another program's new file shows.
      writeFileSync(join(home.home, 'late.txt'), 'late');
      await row(page, 'left', join(home.home, 'late.txt')).waitFor();
      // The other pane works on.
      await goToLocation(page, 'right', join(home.home, 'a'));
      await shows(page, 'right', join(home.home, 'a'));
      // Another folder, and another tab of it.
      await goToLocation(page, 'left', join(home.home, 'b'));
      await shows(page, 'left', join(home.home, 'b'));
      await page.keyboard.press('Control+KeyT');
      await page.waitForFunction(() => document.querySelectorAll('section[aria-label="left pane"] [role="tab"]').length === 2);
      await shows(page, 'left', join(home.home, 'b'));

      held.release();
      const answer = await frozenAnswer;
      assert.ok(answer.ok, JSON.stringify(answer));
      assert.equal(answer.ok.path, frozen);
      await frames(page);
      await frames(page);
      assert.equal(await page.locator(grid('left')).getAttribute('data-dir'), join(home.home, 'b'));
      assert.equal(await row(page, 'left', join(frozen, 'frozen.txt')).count(), 0);
    });
  } finally {
    await held.stop();
  }
});
