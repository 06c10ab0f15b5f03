// A burst of files made by another program in a shown folder, through `korvel --serve` in
// Chromium: the pane shows every file, and the page hears of the folder a few times, not once per
// file. A shown folder removed and made again keeps being watched.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, launchBrowser, makeTempHome, startServe } from './harness.mjs';

const files = 3000;
// Windows of 200 ms: a burst that takes a few seconds even on a loaded machine stays far below
// this, while one event per batch of quiet paths gave hundreds.
const mostEvents = 30;

let home;
let serve;
let browser;
let page;
let shown;

const counts = (side) => page.locator(`section[aria-label="${side} pane"] footer .counts`);

async function waitForCount(text) {
  await page.waitForFunction(
    (expected) => document.querySelector('section[aria-label="left pane"] footer .counts')?.textContent?.trim().startsWith(expected),
    text,
    { timeout: 60000 },
  );
}

before(async () => {
  home = makeTempHome();
  shown = join(home.env.HOME, 'burst');
  mkdirSync(shown);
  serve = await startServe(home.env);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1400, height: 800 } });
  await page.goto(serve.url);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.env.HOME}"] [role="row"]`);
  await page.waitForSelector(`[role="grid"][data-pane="right"][data-dir] [role="row"]`);
  await page.evaluate(async () => {
    window.changed = [];
    await window.__KORVEL__.listen('dir-changed', (payload) => window.changed.push(payload));
  });
  await page.locator(`[role="grid"][data-pane="left"] [role="row"][data-path="${shown}"]`).dblclick();
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${shown}"]`);
  await waitForCount('0 items');
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

test('a burst of files is shown in full with few dir-changed events', async () => {
  for (let index = 0; index < files; index += 1) writeFileSync(join(shown, `file-${index}.txt`), 'x');
  await waitForCount(`${files.toLocaleString()} items`);
  const events = await page.evaluate((path) => window.changed.filter((payload) => payload === path).length, shown);
  assert.ok(events >= 1, 'the burst was reported');
  assert.ok(events <= mostEvents, `${events} dir-changed events for one burst`);
  assert.match(await counts('left').textContent(), /3,000 items/);
});

test('a shown folder removed and made again is still watched', async () => {
  const build = join(shown, 'build');
  mkdirSync(build);
  writeFileSync(join(build, 'old.o'), 'x');
  await page.locator(`[role="grid"][data-pane="left"] [role="row"][data-path="${build}"]`).dblclick();
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${build}"]`);
  await waitForCount('1 item');
  rmSync(build, { recursive: true });
  mkdirSync(build);
  await waitForCount('0 items');
  writeFileSync(join(build, 'new.o'), 'x');
  writeFileSync(join(build, 'new.d'), 'x');
  await waitForCount('2 items');
  assert.equal(await page.locator(`[role="grid"][data-pane="left"][data-dir="${build}"]`).count(), 1);
});
