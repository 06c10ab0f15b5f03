// A folder of 100,000 files in Chromium against `korvel --serve`: the virtual list draws it,
// scrolls to its last row with each drawn row showing its own entry, and a row being renamed keeps
// its field while the list scrolls and while the folder changes above it. No timings: those are
// bench/browse_bench.mjs's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile } from './harness.mjs';

const count = 100_000;
const name = (index) => `f${String(index).padStart(6, '0')}.dat`;
const grid = '[role="grid"][data-pane="left"]';

let home;
let big;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    big = join(home.home, 'big');
    mkdirSync(big);
    for (let index = 0; index < count; index += 1) writeFileSync(join(big, name(index)), '');
  },
});

async function openBig() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  const page = await context.newPage();
  await page.goto(serve.url);
  await page.waitForSelector(`${grid}[data-dir="${home.home}"] [role="row"]`);
  const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
  const box = await bar.boundingBox();
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
  await field.fill(big);
  await field.press('Enter');
  await page.waitForSelector(`${grid}[data-dir="${big}"] [role="row"]`);
  return { context, page };
}

// The drawn rows from the top, each as its row number (from its place) and its entry's name.
function drawnRows(page) {
  return page.$$eval(`${grid} [role="row"]`, (rows) =>
    rows
      .map((row) => ({
        top: new DOMMatrix(getComputedStyle(row).transform).m42,
        height: row.getBoundingClientRect().height,
        name: row.querySelector('.label')?.textContent,
      }))
      .sort((a, b) => a.top - b.top)
      .map((row) => [Math.round(row.top / row.height), row.name]),
  );
}

const scrollBy = (page, pages) =>
  page.evaluate(
    ({ grid, pages }) =>
      new Promise((done) => {
        const list = document.querySelector(grid);
        list.scrollTop += pages * list.clientHeight;
        requestAnimationFrame(() => requestAnimationFrame(done));
      }),
    { grid, pages },
  );

// Counts, from now on, row elements taken out of the list and put back into it (moved), and those
// put into it that were not there before (made).
const watchRows = (page) =>
  page.evaluate((grid) => {
    const list = document.querySelector(grid);
    const removed = new Set();
    const known = new Set(list.children);
    window.__rows = { moved: 0, made: 0 };
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.removedNodes) removed.add(node);
        for (const node of record.addedNodes) {
          if (removed.has(node)) window.__rows.moved += 1;
          else if (!known.has(node)) window.__rows.made += 1;
          known.add(node);
        }
      }
    }).observe(list, { childList: true });
  }, grid);
const rowChanges = (page) => page.evaluate(() => window.__rows);

test('a 100,000-row folder scrolls to its last row, each drawn row showing its own entry', { timeout: 180000 }, async () => {
  const { context, page } = await openBig();
  try {
    const rowsAt = async () => {
      const rows = await drawnRows(page);
      assert.ok(rows.length > 0 && rows.length < 200, `${rows.length} rows in the page`);
      for (const [index, shown] of rows) assert.equal(shown, name(index));
      return rows;
    };
    assert.equal((await rowsAt())[0][1], name(0));
    // Page by page down a stretch, then far jumps: the elements handed from row to row keep up.
    // The rows that stay are not moved in the document (a moved element is laid out and painted
    // anew, so every frame of a scroll would redraw the whole window), and no row element is made
    // (each frame would make and style new ones).
    await watchRows(page);
    for (let step = 0; step < 5; step += 1) {
      await scrollBy(page, 1);
      await rowsAt();
    }
    assert.deepEqual(await rowChanges(page), { moved: 0, made: 0 });
    await scrollBy(page, 1500.5);
    await rowsAt();
    await scrollBy(page, count);
    assert.equal((await rowsAt()).at(-1)[1], name(count - 1));
    await page.locator(`${grid} [role="row"][data-path="${join(big, name(count - 1))}"]`).click();
    assert.equal(await page.locator(`${grid} [role="row"][aria-selected="true"] .label`).textContent(), name(count - 1));
    await scrollBy(page, -2.25);
    await rowsAt();
  } finally {
    await context.close();
  }
});

test('the name field of a row being renamed lives through scrolling and a change above it', { timeout: 180000 }, async () => {
  const { context, page } = await openBig();
  try {
    const target = join(big, name(20));
    await page.locator(`${grid} [role="row"][data-path="${target}"]`).click();
    await page.keyboard.press('F2');
    const editor = page.locator(`${grid} input[aria-label="Name"]`);
    await editor.waitFor();
    await page.keyboard.type('typed');
    await editor.evaluate((input) => {
      input.dataset.original = 'yes';
    });

    await page.evaluate((grid) => {
      document.querySelector(grid).scrollTop += 3 * 22;
    }, grid);
    await scrollBy(page, 0);
    // A new entry sorts in above the renamed one: every row below it moves down by one.
    writeFileSync(join(big, 'f000000a.dat'), '');
    await page.waitForSelector(`${grid} [role="row"][data-path="${join(big, 'f000000a.dat')}"]`, { state: 'attached' });

    assert.equal(await editor.count(), 1);
    assert.equal(await editor.evaluate((input) => input.dataset.original), 'yes');
    assert.equal(await editor.inputValue(), 'typed.dat');
    assert.equal(
      await editor.evaluate((input) => input.closest('[role="row"]').dataset.path),
      target,
    );
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});
