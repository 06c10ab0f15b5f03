// The edges of the pane view in Chromium against `korvel --serve`: an inline rename that a refresh
// leaves alone, names holding "\", the path bar at narrow widths, the terminal chord inside fields,
// keys on a focused tab, and the column resize handle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage as openPage } from './harness.mjs';
import { crumbsShown } from './path_bar_probe.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    const h = home.home;
    mkdirSync(join(h, 'renaming'));
    writeFileSync(join(h, 'renaming', 'plan.txt'), 'plan');
    mkdirSync(join(h, 'slashes', 'x'), { recursive: true });
    mkdirSync(join(h, 'slashes-dest'));
    writeFileSync(join(h, 'slashes', 'x\\y.txt'), 'backslash');
    mkdirSync(join(h, 'columns'));
    for (const name of ['a.txt', 'b.txt']) writeFileSync(join(h, 'columns', name), name);
    mkdirSync(join(h, 'tabs', 'inner'), { recursive: true });
    mkdirSync(join(h, 't3', 'ui', 'home', 'reports'), { recursive: true });
    writeFileSync(join(h, 't3', 'ui', 'home', 'reports', 'q1.txt'), 'q1');
  },
});

async function withPage(body, { viewport, panes } = {}) {
  const ready = `${paneListing('left', panes?.left ?? home.home)} [role="row"]`;
  return openPage(browser, serve.url, { viewport, panes, ready }, body);
}

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
// A "\\" in a path is a character of its name; in a selector it needs escaping.
const row = (page, side, path) => page.locator(`${grid(side)} [role="row"][data-path="${path.replace(/\\/g, '\\\\')}"]`);
const selectedText = (input) => input.value.slice(input.selectionStart, input.selectionEnd);

// Resolves once the page has laid out and drawn two more frames.
const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

test('a refresh while a name is edited in place keeps what was typed', async () => {
  const folder = join(home.home, 'renaming');
  await withPage(async (page) => {
    await row(page, 'left', join(folder, 'plan.txt')).click();
    await page.keyboard.press('F2');
    const editor = page.locator(`${grid('left')} input[aria-label="Name"]`);
    await editor.waitFor();
    assert.equal(await editor.evaluate(selectedText), 'plan');
    await page.keyboard.type('budget');
    // Another program touches the folder: the pane refreshes under the open editor.
    writeFileSync(join(folder, 'other.txt'), 'other');
    await row(page, 'left', join(folder, 'other.txt')).waitFor();
    assert.equal(await editor.evaluate((input) => [input.value, input.selectionStart, input.selectionEnd].join('|')), 'budget.txt|6|6');
    assert.ok(await editor.evaluate((input) => document.activeElement === input));
    await page.keyboard.type('-2024');
    await page.keyboard.press('Enter');
    await row(page, 'left', join(folder, 'budget-2024.txt')).waitFor();
    assert.deepEqual(readdirSync(folder).sort(), ['budget-2024.txt', 'other.txt']);
  }, { panes: { left: folder, right: home.home } });
});

test('a name holding "\\" is renamed, moved and undone as one name, beside a folder of its first part', async () => {
  const folder = join(home.home, 'slashes');
  const dest = join(home.home, 'slashes-dest');
  const name = 'x\\y.txt';
  const contents = () => ({ folder: readdirSync(folder).sort(), x: readdirSync(join(folder, 'x')), dest: readdirSync(dest) });
  await withPage(async (page) => {
    // Renamed in place, then undone.
    await row(page, 'left', join(folder, name)).click();
    await page.keyboard.press('F2');
    const editor = page.locator(`${grid('left')} input[aria-label="Name"]`);
    await editor.waitFor();
    assert.equal(await editor.evaluate(selectedText), 'x\\y');
    await page.keyboard.type('a\\b');
    await page.keyboard.press('Enter');
    await row(page, 'left', join(folder, 'a\\b.txt')).waitFor();
    await page.keyboard.press('Control+z');
    await row(page, 'left', join(folder, name)).waitFor();
    assert.deepEqual(contents(), { folder: ['x', name], x: [], dest: [] });

    // Moved to the other pane, then undone: back beside the folder x, not into it.
    await row(page, 'left', join(folder, name)).click();
    await page.keyboard.press('F6');
    await row(page, 'right', join(dest, name)).waitFor();
    assert.deepEqual(contents(), { folder: ['x'], x: [], dest: [name] });
    await page.locator(grid('left')).focus();
    await page.keyboard.press('Control+z');
    await row(page, 'left', join(folder, name)).waitFor();
    assert.deepEqual(contents(), { folder: ['x', name], x: [], dest: [] });
    assert.equal(await page.getByRole('status').count(), 0);
  }, { panes: { left: folder, right: dest } });
});

const crumbs = (page) => page.locator('section[aria-label="left pane"] .crumbs').evaluate(crumbsShown);

test('a narrow path bar shows the current folder’s name whole; leading crumbs give way first', async () => {
  const deep = join(home.home, 't3', 'ui', 'home', 'reports');
  await withPage(async (page) => {
    // Where the panes leave the bar room for the name, it must be whole.
    const roomy = new Set(['1400', '900', '640', '1400 info', '900 info']);
    for (const info of [false, true]) {
      if (info) {
        await page.getByRole('button', { name: 'Show Preview' }).click();
        await page.locator('aside[aria-label="Information"]').waitFor();
      }
      for (const width of [1400, 900, 640]) {
        const label = `${width}${info ? ' info' : ''}`;
        await page.setViewportSize({ width, height: 700 });
        await frames(page);
        const shown = await crumbs(page);
        assert.equal(shown.text, 'reports', label);
        assert.equal(shown.hidden.at(-1), false, label);
        // Hidden crumbs are the leading ones.
        assert.deepEqual(shown.hidden, [...shown.hidden].sort((a, b) => Number(b) - Number(a)), label);
        if (roomy.has(label)) assert.ok(shown.whole, `${label}: ${JSON.stringify(shown)}`);
        // What shows fits, and each hidden crumb had to go: one more would not have fitted.
        const visible = shown.widths.filter((_, index) => !shown.hidden[index]).reduce((sum, each) => sum + each, 0);
        const firstShown = shown.hidden.indexOf(false);
        if (shown.whole) assert.ok(visible <= shown.room + 1, `${label}: ${JSON.stringify(shown)}`);
        if (firstShown > 0) assert.ok(visible + shown.widths[firstShown - 1] > shown.room - 1, `${label}: ${JSON.stringify(shown)}`);
        // A bar too narrow even for the name alone keeps nothing else.
        if (!shown.whole) assert.ok(firstShown === shown.hidden.length - 1 && shown.room < visible, label);
      }
    }
  }, { panes: { left: deep, right: home.home } });
});

test('F4 and Ctrl+` toggle the terminal from the filter field and the path field', async () => {
  await withPage(async (page) => {
    const terminal = page.locator('[role="region"][aria-label="Terminal"]');
    const filter = page.locator('section[aria-label="left pane"] input[data-filter="left"]');
    await filter.click();
    await page.keyboard.press('F4');
    await terminal.waitFor();
    await filter.focus();
    await page.keyboard.press('Control+Backquote');
    await terminal.waitFor({ state: 'detached' });
    // Other keys typed there stay the field's.
    await filter.focus();
    await page.keyboard.type('ab');
    assert.equal(await filter.inputValue(), 'ab');
    await page.keyboard.press('Escape');

    // The shown terminal takes the focus, which ends editing: each chord starts in a fresh field.
    const location = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
    for (const [chord, state] of [['Control+Backquote', 'attached'], ['F4', 'detached']]) {
      const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
      const box = await bar.boundingBox();
      await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
      await location.waitFor();
      await page.keyboard.press(chord);
      await terminal.waitFor({ state });
    }
  });
});

test('Enter and Space on a focused tab only show that tab', async () => {
  const tabs = join(home.home, 'tabs');
  await withPage(async (page) => {
    // A second tab on the left, then back to the first, whose cursor rests on the folder inner.
    await page.keyboard.press('Control+t');
    await page.locator('[role="tab"][data-tab="left:1"]').waitFor();
    await page.locator('[role="tab"][data-tab="left:0"]').click();
    await page.locator(`${paneListing('left', tabs)} [role="row"]`).waitFor();
    for (const key of ['Enter', ' ']) {
      const other = page.locator('[role="tab"][data-tab="left:1"]');
      await other.focus();
      await page.keyboard.press(key);
      await page.locator('[role="tab"][data-tab="left:1"][aria-selected="true"]').waitFor();
      await page.locator('[role="tab"][data-tab="left:0"]').focus();
      await page.keyboard.press(key);
      await page.locator('[role="tab"][data-tab="left:0"][aria-selected="true"]').waitFor();
      await page.locator(`${paneListing('left', tabs)} [role="row"]`).waitFor();
    }
    // Neither the item under the cursor opened nor the preview showed.
    assert.equal(await page.locator(grid('left')).getAttribute('data-dir'), tabs);
    assert.equal(await page.locator('aside[aria-label="Information"]').count(), 0);
  }, { panes: { left: tabs, right: home.home } });
});

test('a drag from every pixel of a column’s handle resizes it and never sorts', async () => {
  const folder = join(home.home, 'columns');
  await withPage(async (page) => {
    const pane = page.locator('section[aria-label="left pane"]');
    const header = (key) => pane.locator(`.columns button.${key}`);
    const sortedBy = () => pane.locator('.columns button.sorted').innerText();
    const width = (key) => header(key).evaluate((button) => button.getBoundingClientRect().width);
    assert.equal(await sortedBy(), 'Name');
    const order = await page.$$eval(`${grid('left')} [role="row"]`, (rows) => rows.map((each) => each.dataset.path));
    for (const [index, key] of ['size', 'modified', 'kind'].entries()) {
      const handle = pane.locator('.columns .handle').nth(index);
      const box = await handle.boundingBox();
      assert.equal(Math.round(box.width), 9);
      for (let offset = 0; offset < 9; offset += 1) {
        const before = await width(key);
        const x = box.x + offset + 0.5;
        const y = box.y + box.height / 2;
        assert.equal(await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.className.includes('handle'), [x, y]), true);
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x - 12, y, { steps: 3 });
        await page.mouse.up();
        assert.equal(Math.round((await width(key)) - before), 12, `${key} at pixel ${offset}`);
        // Back to where it was, for the next pixel.
        await page.mouse.move(x - 12, y);
        await page.mouse.down();
        await page.mouse.move(x, y, { steps: 3 });
        await page.mouse.up();
        assert.equal(Math.round(await width(key)), Math.round(before));
      }
    }
    assert.equal(await sortedBy(), 'Name');
    assert.deepEqual(await page.$$eval(`${grid('left')} [role="row"]`, (rows) => rows.map((each) => each.dataset.path)), order);
  }, { panes: { left: folder, right: home.home } });
});

test('Kind shows in a 1280 px window, and at 640 px every column stays inside its pane', async () => {
  await withPage(async (page) => {
    const pane = page.locator('section[aria-label="left pane"]');
    await frames(page);
    assert.equal(await pane.locator('.columns button.kind').isVisible(), true);
    assert.equal(await pane.locator(`${grid('left')} [role="row"] .kind`).first().isVisible(), true);

    await page.setViewportSize({ width: 640, height: 800 });
    await frames(page);
    const overflow = await page.evaluate(() =>
      ['left', 'right'].flatMap((side) => {
        const section = document.querySelector(`section[aria-label="${side} pane"]`);
        const edge = section.getBoundingClientRect().right;
        const cells = [...section.querySelectorAll('.columns button, [role="row"] .cell')];
        return cells.filter((cell) => cell.getBoundingClientRect().right > edge + 0.5).map((cell) => `${side}: ${cell.className}`);
      }),
    );
    assert.deepEqual(overflow, []);
    assert.equal(await pane.locator('.columns button.size').isVisible(), true);
  }, { viewport: { width: 1280, height: 800 }, panes: { left: join(home.home, 'columns'), right: home.home } });
});
