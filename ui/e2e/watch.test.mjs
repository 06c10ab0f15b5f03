// Watching through `korvel --serve` in Chromium: a file created in a watched folder sends
// "dir-changed" with the very text the page gave, and places lists the home folder first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, launchBrowser, makeTempHome, startServe } from './harness.mjs';

let home;
let serve;
let browser;
let page;

before(async () => {
  home = makeTempHome();
  // Made before the page loads: the window watches home itself and must not hear of it later.
  mkdirSync(join(home.env.HOME, 'shown'), { recursive: true });
  for (const folder of ['first', 'second']) mkdirSync(join(home.env.HOME, folder));
  symlinkSync(join(home.env.HOME, 'first'), join(home.env.HOME, 'link'));
  serve = await startServe(home.env);
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(serve.url);
  await page.waitForFunction(() => window.__KORVEL__ !== undefined);
  // The window's own panes watch their folders once listed; the test's watch comes after theirs.
  await page.waitForSelector('[role="grid"][data-pane="left"][data-dir] [role="row"]');
  await page.waitForSelector('[role="grid"][data-pane="right"][data-dir] [role="row"]');
  await page.evaluate(async () => {
    window.changed = [];
    await window.__KORVEL__.listen('dir-changed', (payload) => window.changed.push(payload));
  });
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

test('a file created in a watched folder sends dir-changed with the watched text', async () => {
  const shown = join(home.env.HOME, 'shown');
  const given = `${shown}/`;
  const answer = await page.evaluate((path) => window.__KORVEL__.invoke('watch_dir', { pane: 'left', path }), given);
  assert.equal(answer, null);
  writeFileSync(join(shown, 'new.txt'), 'x');
  await page.waitForFunction((path) => window.changed.includes(path), given, { timeout: 10000 });
});

test('a watched folder moved aside and made again (mv b b.old && mkdir b) is still watched at its path', async () => {
  const folder = join(home.env.HOME, 'b');
  mkdirSync(folder);
  const answer = await page.evaluate((path) => window.__KORVEL__.invoke('watch_dir', { pane: 'moved', path }), folder);
  assert.equal(answer, null);
  renameSync(folder, `${folder}.old`);
  mkdirSync(folder);
  await page.waitForFunction((path) => window.changed.includes(path), folder, { timeout: 10000 });
  await page.evaluate(() => { window.changed = []; });
  writeFileSync(join(folder, 'new.txt'), 'x');
  await page.waitForFunction((path) => window.changed.includes(path), folder, { timeout: 10000 });
});

test('a shown link pointed elsewhere is watched at its new folder once the pane asks again', async () => {
  const link = join(home.env.HOME, 'link');
  const watch = () => page.evaluate((path) => window.__KORVEL__.invoke('watch_dir', { pane: 'linked', path }), link);
  assert.equal(await watch(), null);
  rmSync(link);
  symlinkSync(join(home.env.HOME, 'second'), link);
  assert.equal(await watch(), null);
  writeFileSync(join(home.env.HOME, 'second', 'new.txt'), 'x');
  await page.waitForFunction((path) => window.changed.includes(path), link, { timeout: 10000 });
});

test('places lists the home folder first and the root volume', async () => {
  const answer = await page.evaluate(() => window.__KORVEL__.invoke('places'));
  assert.equal(answer.favorites[0].id, 'home');
  assert.equal(answer.favorites[0].path, home.env.HOME);
  assert.equal(answer.volumes[0].path, '/');
});
