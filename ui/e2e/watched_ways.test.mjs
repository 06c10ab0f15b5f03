// A pane in Chromium against `korvel --serve` follows its path when a folder or a link on its way
// changes from outside, as the page does it: it lists and watches again only after an event.
import { test } from 'node:test';
import { join } from 'node:path';
import { goToLocation, paneListing, serveForFile, withPage } from './harness.mjs';
import { checkWayChange, prepareWayChanges, wayChanges } from './watched_ways.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare: (home) => prepareWayChanges(join(home.home, 'ways')),
});

const grid = '[role="grid"][data-pane="left"]';

function leftPane(page) {
  return {
    async show(path) {
      await goToLocation(page, 'left', path);
      await page.waitForSelector(`${paneListing('left', path)} [role="row"]`);
    },
    dir: () => page.locator(grid).getAttribute('data-dir'),
    names: () => page.$$eval(`${grid} [role="row"][data-path]`,
      (rows) => rows.map((row) => row.dataset.path.slice(row.dataset.path.lastIndexOf('/') + 1))),
  };
}

test('a pane hears what its path leads to after a parent or a link on its way changes', async (t) => {
  await withPage(browser, serve.url, { ready: `${paneListing('left', home.home)} [role="row"]` }, async (page) => {
    for (const change of wayChanges) {
      await t.test(change.label, () => checkWayChange(change, join(home.home, 'ways'), leftPane(page)));
    }
  });
});
