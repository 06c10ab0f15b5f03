// A folder whose listing the kernel holds, as it holds a frozen network share's, in the desktop
// window driven through WebKitWebDriver: the pane goes back at once, keeps following the folder
// it went to, goes on to another, and drops the late answer when it comes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gateOrSkip } from './fanotify_gate.mjs';
import { element, leftListing, showLeft, typeLeftLocation, waitFor, which, withMainWindow } from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

test('the desktop window leaves a folder whose listing hangs in the kernel and drops the late answer', { skip, timeout: 180000 }, async (t) => {
  await withMainWindow(async (session, home) => {
    for (const folder of ['a', 'b', 'frozen']) {
      mkdirSync(join(home.home, folder));
      writeFileSync(join(home.home, folder, `${folder}.txt`), folder);
    }
    const frozen = join(home.home, 'frozen');
    const held = await gateOrSkip(t, frozen);
    if (!held) return;
    try {
      await showLeft(session, join(home.home, 'a'));
      // Counts the answers to the listing of the frozen folder that reach the page.
      await session.run(`async (frozen) => {
        const bridge = window.__KORVEL__;
        const receive = bridge.receive;
        const mark = '"path":' + JSON.stringify(frozen) + ',"parent"';
        window.frozenAnswers = 0;
        bridge.receive = (text, columns) => {
          if (text.includes(mark)) window.frozenAnswers += 1;
          return receive(text, columns);
        };
      }`, frozen);
      await typeLeftLocation(session, frozen);
      await waitFor(() => held.held() >= 1, 'the listing to be held in the kernel', 30000, 20);

      const back = await element(session, 'section[aria-label="left pane"] button[aria-label="Back"]');
      await session.call('POST', `/element/${back}/click`, {});
      await leftListing(session, home.home);
      writeFileSync(join(home.home, 'late.txt'), 'late');
      await waitFor(async () => (await session.run(`async (path) =>
        !!document.querySelector(\`[role="grid"][data-pane="left"] [role="row"][data-path="\${path}"]\`)`,
      join(home.home, 'late.txt'))).value, 'the left pane to show what another program wrote into its folder', 15000);
      await showLeft(session, join(home.home, 'b'));

      held.release();
      await waitFor(async () => (await session.run(`async () => window.frozenAnswers`)).value === 1, 'the late answer', 30000);
      const shown = await session.run(`async () => {
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const grid = document.querySelector('[role="grid"][data-pane="left"]');
        return [grid.dataset.dir, grid.querySelectorAll('[role="row"]').length];
      }`);
      assert.deepEqual(shown.value, [join(home.home, 'b'), 1]);
    } finally {
      await held.stop();
    }
  });
});
