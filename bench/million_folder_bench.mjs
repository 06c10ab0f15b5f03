// A folder of a million empty files, on a tmpfs in a mount namespace of its own, listed by the
// interface in both hosts: headless Chromium against `korvel --serve`, and the desktop window under
// Xvfb driven by WebKitWebDriver (left out when those are missing). Prints, for each, the time until
// the pane shows the folder, the back end's peak RSS, and its RSS once the listing has gone to the
// page (goal: a peak under 1.5 GB, given back after).
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/million_folder_bench.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeEmptyFiles, makeTempHome, paneListing, privateTmpfs, startServe, waitFor, withPage } from '../ui/e2e/harness.mjs';
import { typeLeftLocation, which, withMainWindow } from '../ui/e2e/desktop_display.mjs';

const count = Number(process.env.KORVEL_BENCH_COUNT ?? 1_000_000);
const mb = (kilobytes) => `${Math.round(kilobytes / 1024)} MB`;
const memory = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { peak: field('VmHWM'), now: field('VmRSS') };
};
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function report(host, pid, start, shown) {
  const { peak } = memory(pid);
  return delay(5000).then(() => {
    console.log(`${host}: ${count.toLocaleString('en')} files shown after ${shown} ms; back end ${mb(start)} at rest, peak ${mb(peak)}, ${mb(memory(pid).now)} 5 s later`);
  });
}

const own = makeTempHome();
writeFileSync(join(own.home, 'notes.txt'), 'notes');
const folder = join(own.root, 'million');
const share = await privateTmpfs(folder, { size: '512m', inodes: count + 1000 });
if (share.why) throw new Error(`no private tmpfs: ${share.why}`);
try {
  makeEmptyFiles(folder, count, share.run);

  const served = await startServe(own.env, { enter: share.enter });
  const browser = await launchBrowser();
  try {
    await withPage(browser, served.url, { panes: { left: own.home, right: own.home }, ready: `${paneListing('left', own.home)} [role="row"]` }, async (page) => {
      await delay(1000);
      const start = memory(served.child.pid).now;
      const began = Date.now();
      await page.locator('[role="grid"][data-pane="left"]').click({ position: { x: 300, y: 400 } });
      await page.keyboard.press('Control+KeyL');
      const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
      await field.fill(folder);
      await field.press('Enter');
      await page.waitForSelector(`${paneListing('left', folder)} [role="row"]`, { timeout: 300000 });
      await report('serve host', served.child.pid, start, Date.now() - began);
    });
    if (/connection was closed/.test(served.stderr())) console.log(`serve host: ${served.stderr().trim()}`);
  } finally {
    await browser.close();
    await served.stop();
  }

  if (which('Xvfb') && which('WebKitWebDriver')) {
    await withMainWindow(async (session) => {
      await delay(1000);
      const start = memory(session.korvel).now;
      const began = Date.now();
      await typeLeftLocation(session, folder);
      await waitFor(async () => (await session.run(`async (folder) => {
        const grid = document.querySelector('[role="grid"][data-pane="left"]');
        return !!grid && grid.dataset.dir === folder && !!grid.querySelector('[role="row"]');
      }`, folder)).value, 'the folder to be shown', 300000, 50);
      await report('desktop host', session.korvel, start, Date.now() - began);
    }, { enter: share.enter });
  } else {
    console.log('desktop host: left out (no Xvfb or WebKitWebDriver)');
  }
} finally {
  await share.stop();
  own.cleanup();
}
