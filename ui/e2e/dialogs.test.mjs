// The batch-rename dialog, the conflict question and the jobs panel in Chromium against
// `korvel --serve`, on real folders of a temporary home.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage as openPage } from './harness.mjs';

let home;
let serve;
let browser;
// While this file exists, the test build holds every file copy before it starts (still reporting
// and still stoppable), so a test can see a job running however fast the machine copies.
let holdCopies;
serveForFile((started) => ({ home, serve, browser } = started), {
  prepare: (prepared) => {
    holdCopies = join(prepared.root, 'hold-copies');
    prepared.env.KORVEL_TEST_HOLD_COPIES = holdCopies;
  },
});

function folder(name, files = []) {
  const path = join(home.home, name);
  mkdirSync(path, { recursive: true });
  for (const file of files) writeFileSync(join(path, file), file);
  return path;
}

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (page, path) => page.locator(`${grid('left')} [role="row"][data-path="${path}"]`);

async function withPage(body) {
  return openPage(browser, serve.url, { ready: paneListing('left', home.home) }, async (page) => {
    // Every finished job, as the page heard it.
    await page.evaluate(async () => {
      window.finishedJobs = [];
      await window.__KORVEL__.listen('job-finished', (payload) => window.finishedJobs.push(payload));
    });
    return body(page);
  });
}

async function show(page, path) {
  const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
  const box = await bar.boundingBox();
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
  await field.fill(path);
  await field.press('Enter');
  await page.waitForSelector(`${grid('left')}[data-dir="${path}"] [role="row"]`);
}

async function selectRange(page, first, last) {
  await row(page, first).click();
  await row(page, last).click({ modifiers: ['Shift'] });
}

async function until(check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const names = (path) => readdirSync(path).sort();

async function finished(page, id) {
  const handle = await page.waitForFunction((job) => window.finishedJobs.find((item) => item.id === job), id, {
    timeout: 30000,
  });
  return handle.jsonValue();
}

test('F2 on three files renames them by a pattern with a live preview, and Ctrl+Z undoes it', async () => {
  const dir = folder('batch', ['a.txt', 'b.txt', 'c.txt']);
  await withPage(async (page) => {
    await show(page, dir);
    await selectRange(page, join(dir, 'a.txt'), join(dir, 'c.txt'));
    await page.keyboard.press('F2');
    const dialog = page.getByRole('dialog', { name: 'Rename 3 Items' });
    await dialog.waitFor();
    assert.ok(await dialog.getByLabel('Find').evaluate((field) => field === document.activeElement));
    await dialog.getByText('No names change yet.').waitFor();
    const rename = dialog.getByRole('button', { name: 'Rename', exact: true });
    assert.ok(await rename.isDisabled());

    await dialog.getByLabel('Rule').selectOption('format');
    await dialog.getByLabel('Pattern').fill('photo ');
    await dialog.getByRole('button', { name: '{n}' }).click();
    await dialog.getByText('3 items will be renamed.').waitFor();
    const preview = dialog.getByRole('table', { name: 'Preview' });
    assert.deepEqual(await preview.locator('mark').allTextContents(), ['photo 1', 'photo 2', 'photo 3']);

    await rename.click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(names(dir), ['photo 1.txt', 'photo 2.txt', 'photo 3.txt']);
    assert.equal(readFileSync(join(dir, 'photo 2.txt'), 'utf8'), 'b.txt');
    await page.waitForSelector(`${grid('left')} [role="row"][aria-selected="true"][data-path="${join(dir, 'photo 3.txt')}"]`);

    await page.keyboard.press('Control+z');
    await until(() => names(dir).join() === 'a.txt,b.txt,c.txt', 'the old names');
    assert.equal(readFileSync(join(dir, 'b.txt'), 'utf8'), 'b.txt');
  });
});

test('two files that would get one name cannot be renamed', async () => {
  const dir = folder('clash', ['x1.txt', 'x2.txt']);
  await withPage(async (page) => {
    await show(page, dir);
    await selectRange(page, join(dir, 'x1.txt'), join(dir, 'x2.txt'));
    await page.keyboard.press('F2');
    const dialog = page.getByRole('dialog', { name: 'Rename 2 Items' });
    await dialog.getByLabel('Rule').selectOption('format');
    await dialog.getByLabel('Pattern').fill('same');
    await dialog.getByText('2 names can’t be used: another item gets the same name.').waitFor();
    assert.ok(await dialog.getByRole('button', { name: 'Rename', exact: true }).isDisabled());
    await dialog.getByLabel('Pattern').press('Enter');
    assert.ok(await dialog.isVisible());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(names(dir), ['x1.txt', 'x2.txt']);
  });
});

test('a copy onto existing names asks, keeps both on Enter and stops on Escape', async () => {
  const source = folder('conflict/src', ['a.txt', 'b.txt']);
  const target = folder('conflict/dst', ['a.txt', 'b.txt']);
  await withPage(async (page) => {
    const id = await page.evaluate(
      (spec) => window.__KORVEL__.invoke('start_job', { spec }),
      { kind: 'copy', sources: [join(source, 'a.txt'), join(source, 'b.txt')], destination: target },
    );
    const first = page.getByRole('dialog', { name: '“a.txt” already exists' });
    await first.waitFor();
    await first.getByText('“dst” already has an item with this name.', { exact: false }).waitFor();
    assert.ok(await first.getByRole('checkbox', { name: 'Apply to all' }).isVisible());
    assert.ok(await first.getByRole('button', { name: 'Keep Both' }).evaluate((button) => button === document.activeElement));
    await page.keyboard.press('Enter');

    const second = page.getByRole('dialog', { name: '“b.txt” already exists' });
    await second.waitFor();
    assert.equal(await second.getByRole('checkbox', { name: 'Apply to all' }).count(), 0);
    await page.keyboard.press('Escape');
    assert.equal((await finished(page, id)).status, 'cancelled');
    await second.waitFor({ state: 'detached' });
    assert.deepEqual(names(target), ['a 2.txt', 'a.txt', 'b.txt']);
    assert.equal(readFileSync(join(target, 'a 2.txt'), 'utf8'), 'a.txt');
  });
});

test('a long copy shows its card with progress, and Stop ends it', async () => {
  const source = folder('long/src');
  const groups = 3;
  const perGroup = 20;
  for (let group = 0; group < groups; group += 1) {
    const dir = join(source, `g${group}`);
    mkdirSync(dir);
    for (let index = 0; index < perGroup; index += 1) writeFileSync(join(dir, `f${index}`), 'x'.repeat(40000));
  }
  const target = folder('long/dst');
  writeFileSync(holdCopies, '');
  try {
    await withPage(async (page) => {
      const id = await page.evaluate(
        (spec) => window.__KORVEL__.invoke('start_job', { spec }),
        { kind: 'copy', sources: [source], destination: target },
      );
      const card = page.getByRole('group', { name: 'Copying “src” to “dst”' });
      await card.waitFor();
      await card.getByText(/^[\d.]+ (KB|MB|bytes) of [\d.]+ MB$/).waitFor();
      await card.getByRole('button', { name: 'Stop' }).click();
      const result = await finished(page, id);
      assert.equal(result.status, 'cancelled');
      await card.waitFor({ state: 'detached' });
      const copied = existsSync(join(target, 'src'))
        ? readdirSync(join(target, 'src')).reduce((count, group) => count + readdirSync(join(target, 'src', group)).length, 0)
        : 0;
      assert.ok(copied < groups * perGroup, `${copied} files were copied`);
    });
  } finally {
    rmSync(holdCopies, { force: true });
  }
});
