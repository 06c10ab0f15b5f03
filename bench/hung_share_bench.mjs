// A share that hangs, held in the kernel by a fanotify gate on a tmpfs of its own (in a mount
// namespace of its own), against the program you point it at:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/hung_share_bench.mjs
// 1. One page with 32, 40 and 200 read_text requests of a held file: how long a list_dir of a
//    healthy folder then takes on the same page (goal: under 2 s; 10 s means no answer).
// 2. Chromium showing 20 held pictures in the info panel, one after another, each put away for a
//    text: how long a 7,000-entry listing (which goes by reference) and then the watcher's news of
//    a new file in it take to reach the pane (goal: under 2 s each).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeTempHome, paneListing, privateTmpfs, startServe, waitFor, withPage } from '../ui/e2e/harness.mjs';
import { heldPictures, previewEach } from '../ui/e2e/hung_pictures.mjs';
import { openWindowBridge } from '../ui/e2e/bridge_socket.mjs';
import { gate } from '../ui/e2e/fanotify_gate.mjs';

const sort = { key: 'name', descending: false, foldersFirst: true };

async function reads(served, share, own, held) {
  for (const count of [32, 40, 200]) {
    const gated = await gate(held, 'open', { enter: share.enter });
    if (gated.why) throw new Error(`fanotify is unavailable: ${gated.why}`);
    const { socket } = await openWindowBridge(served.port, `/bridge?window=main&token=${served.token}`, { Origin: `http://127.0.0.1:${served.port}` });
    try {
      const pending = Array.from({ length: count }, () => socket.call('read_text', { path: held, maxBytes: 4096 }, 600000).catch(() => null));
      // As many as the program takes up at once.
      await waitFor(() => gated.held() >= Math.min(count, 32), 'the reads to be held', 60000, 20);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const began = Date.now();
      const listed = await socket.call('list_dir', { path: own.home, sort, showHidden: false }, 10000).catch(() => null);
      const took = Date.now() - began;
      console.log(`${count} held reads (${gated.held()} in the kernel): list_dir of a healthy folder ${listed?.ok ? `answered in ${took} ms` : 'not answered within 10 s'}`);
      gated.release();
      await Promise.all(pending);
    } finally {
      socket.close();
      await gated.stop();
    }
  }
}

async function previews(served, share, folder, own) {
  const pictured = await heldPictures(share, folder, 20);
  const { held } = pictured;
  const seven = join(own.home, 'seven');
  mkdirSync(seven);
  for (let index = 0; index < 7000; index += 1) writeFileSync(join(seven, `entry-${String(index).padStart(5, '0')}.dat`), '');
  const browser = await launchBrowser();
  try {
    await withPage(browser, served.url, { panes: { left: folder, right: own.home }, ready: `${paneListing('left', folder)} [role="row"]` }, async (page) => {
      await previewEach(page, folder, pictured);
      await page.locator('[role="grid"][data-pane="right"]').click({ position: { x: 300, y: 400 } });
      await page.keyboard.press('Control+KeyL');
      const field = page.locator('section[aria-label="right pane"] input[aria-label="Location"]');
      await field.fill(seven);
      const row = (name) => `${paneListing('right', seven)} [role="row"][data-path="${join(seven, name)}"]`;
      let began = Date.now();
      await field.press('Enter');
      const listed = await page.waitForSelector(row('entry-00000.dat'), { timeout: 30000 }).then(() => Date.now() - began, () => null);
      began = Date.now();
      writeFileSync(join(seven, 'a-new-one.dat'), '');
      const heard = await page.waitForSelector(row('a-new-one.dat'), { state: 'attached', timeout: 30000 }).then(() => Date.now() - began, () => null);
      const shown = (ms) => (ms === null ? 'not within 30 s' : `${ms} ms`);
      console.log(`20 held previews (${held.held()} opens in the kernel): 7,000-entry listing shown after ${shown(listed)}, a new file's row after ${shown(heard)}`);
    });
  } finally {
    await browser.close();
    await held.stop();
  }
}

const own = makeTempHome();
writeFileSync(join(own.home, 'healthy.txt'), 'healthy');
const folder = join(own.root, 'share');
const share = await privateTmpfs(folder);
if (share.why) throw new Error(`no private tmpfs: ${share.why}`);
const held = join(folder, 'held.txt');
share.run('/bin/sh', ['-c', 'printf "held text" > "$0"', held]);
const served = await startServe(own.env, { enter: share.enter });
try {
  await reads(served, share, own, held);
  await previews(served, share, folder, own);
} finally {
  await served.stop();
  await share.stop();
  own.cleanup();
}
