// Browsing two panes in Chromium against `korvel --serve` on a temporary home: listing, the
// virtual list, mouse selection, the path bar, tabs, inline rename, columns and the saved state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, serveForFile, withPage as openPage } from './harness.mjs';
import { spyListings } from './listing_spy.mjs';

let home;
let serve;
let browser;

// Names whose order is easy to get wrong: case, digit runs, accents, case forms of more than one
// character, code points past U+FFFF, dot files, folders, equal sizes and times.
const orderNames = [
  'file2', 'file10', 'file02', 'Apple', 'apple', 'a', 'B', 'a1', 'ab', 'x9', 'x10', 'x010a', '0', '000', '00a',
  'v1.9', 'v1.10', '9', '-', '_', 'F', 'é', 'e\u0301', 'STRASSE', 'straße', 'Éa', 'éb', 'ß', 'ss', 'K', 'k',
  '\u212A', 'Σ', 'σ', 'ς', 'İstanbul', 'istanbul', '😀', '\uFF21', '.hidden', '.Hidden', 'a.TXT', 'b.txt',
  'c.tar.gz', 'd.Md', 'Zdir/', 'adir/', '10dir/', '.dotdir/',
];

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    const h = home.home;
    for (const dir of ['alpha', 'Beta', 'gamma', 'Documents', 'Downloads', '.secret']) mkdirSync(join(h, dir));
    for (const file of ['b.txt', 'A.md', 'c.rs', 'Makefile']) writeFileSync(join(h, file), file);
    for (const dir of ['Beta', 'gamma']) writeFileSync(join(h, dir, 'inside.txt'), dir);
    const pick = join(h, 'alpha', 'pick');
    mkdirSync(pick);
    for (const name of ['one.txt', 'two.txt', 'three.txt', 'four.txt', 'five.txt']) writeFileSync(join(pick, name), name);
    const names = join(h, 'names');
    mkdirSync(names);
    for (const name of ['name with   spaces .txt', ' leading.txt', `${'long-name-'.repeat(12)}end.txt`]) writeFileSync(join(names, name), '');
    mkdirSync(join(h, 'first-level-folder', 'second-level-folder', 'preview'), { recursive: true });
    mkdirSync(join(h, 'links'));
    symlinkSync(join(h, 'links', 'nowhere.txt'), join(h, 'links', 'gone.txt'));
    const order = join(h, 'order');
    mkdirSync(order);
    orderNames.forEach((name, index) => {
      const path = join(order, name);
      if (name.endsWith('/')) mkdirSync(path);
      else writeFileSync(path, 'x'.repeat(index % 4));
      // Groups of equal times, so that names decide within them.
      const when = new Date(Date.UTC(2024, 0, 1 + (index % 3)));
      utimesSync(path, when, when);
    });
    const big = join(h, 'big');
    mkdirSync(big);
    for (let index = 0; index < 10_000; index += 1) writeFileSync(join(big, `f${String(index).padStart(5, '0')}.dat`), '');
  },
});

async function withPage(body, contextOptions = {}) {
  const ready = async (page) => {
    await listed(page, 'left', home.home);
    await listed(page, 'right', home.home);
  };
  return openPage(browser, serve.url, { contextOptions, ready }, body);
}

const grid = (side) => `[role="grid"][data-pane="${side}"]`;

async function listed(page, side, path) {
  await page.waitForSelector(`${grid(side)}[data-dir="${path}"] [role="row"]`);
}

function rowNames(page, side) {
  return page.$$eval(`${grid(side)} [role="row"]`, (rows) =>
    rows
      .map((row) => ({ top: new DOMMatrix(getComputedStyle(row).transform).m42, path: row.dataset.path }))
      .sort((a, b) => a.top - b.top)
      .map((row) => row.path),
  );
}

async function typeLocation(page, side, text) {
  const bar = page.locator(`section[aria-label="${side} pane"] [role="navigation"]`);
  const box = await bar.boundingBox();
  // The bar's empty right end, past the breadcrumbs.
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator(`section[aria-label="${side} pane"] input[aria-label="Location"]`);
  await field.fill(text);
  return field;
}

const row = (page, side, path) => page.locator(`${grid(side)} [role="row"][data-path="${path}"]`);

async function selectedPaths(page, side) {
  return page.$$eval(`${grid(side)} [role="row"][aria-selected="true"]`, (rows) => rows.map((r) => r.dataset.path).sort());
}

test('both panes list the home folder in the back end’s order', async () => {
  await withPage(async (page) => {
    const listing = await page.evaluate(
      (path) =>
        window.__KORVEL__.invoke('list_dir', {
          path,
          sort: { key: 'name', descending: false, foldersFirst: true },
          showHidden: false,
        }),
      home.home,
    );
    const expected = listing.entries.map((entry) => entry.path);
    assert.ok(expected.length >= 9);
    assert.deepEqual(await rowNames(page, 'left'), expected);
    assert.deepEqual(await rowNames(page, 'right'), expected);
    assert.equal(await row(page, 'left', join(home.home, '.secret')).count(), 0);
    // Folders come first: alpha before A.md.
    assert.ok(expected.indexOf(join(home.home, 'alpha')) < expected.indexOf(join(home.home, 'A.md')));

    mkdirSync(artifactsDir, { recursive: true });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await row(page, 'left', join(home.home, 'alpha')).click();
      await page.screenshot({ path: join(artifactsDir, `browse-${scheme}.png`) });
    }
  });
});

test('a column header and Show Hidden Files each ask the back end and show its order, keeping the selection', async () => {
  const folder = join(home.home, 'order');
  const ready = async (page) => listed(page, 'left', home.home);
  await openPage(browser, serve.url, { viewport: { width: 1400, height: 1600 }, ready }, async (page) => {
    const field = await typeLocation(page, 'left', folder);
    await field.press('Enter');
    await listed(page, 'left', folder);
    await page.evaluate(`(${spyListings})()`);
    const backEnd = async (sort, showHidden) => {
      const listing = await page.evaluate((args) => window.lookUp(args), { path: folder, sort, showHidden });
      return listing.entries.map((entry) => entry.path);
    };
    const asked = (since) =>
      page
        .waitForFunction(({ since, folder }) => window.asked.slice(since).find((args) => args.path === folder), { since, folder })
        .then((found) => found.jsonValue());
    const drawn = (expected) =>
      page.waitForFunction(
        ({ selector, expected }) => {
          const rows = [...document.querySelectorAll(selector)]
            .map((row) => ({ top: new DOMMatrix(getComputedStyle(row).transform).m42, path: row.dataset.path }))
            .sort((a, b) => a.top - b.top)
            .map((row) => row.path);
          return JSON.stringify(rows) === JSON.stringify(expected);
        },
        { selector: `${grid('left')} [role="row"]`, expected },
      );
    await row(page, 'left', join(folder, 'straße')).click();
    await row(page, 'left', join(folder, 'B')).click({ modifiers: ['Control'] });
    let sort = { key: 'name', descending: false, foldersFirst: true };
    let showHidden = false;
    const steps = ['size', 'size', 'hidden', 'modified', 'modified', 'kind', 'kind', 'hidden', 'name', 'name'];
    for (const step of steps) {
      const since = await page.evaluate(() => window.asked.length);
      if (step === 'hidden') {
        await page.locator(`button[aria-label="${showHidden ? 'Hide' : 'Show'} Hidden Files"]`).click();
        showHidden = !showHidden;
      } else {
        await page.locator(`section[aria-label="left pane"] .column.${step}`).click();
        sort = step === sort.key ? { ...sort, descending: !sort.descending } : { ...sort, key: step, descending: step === 'size' || step === 'modified' };
      }
      assert.deepEqual(await asked(since), { path: folder, sort, showHidden }, step);
      const expected = await backEnd(sort, showHidden);
      assert.equal(expected.includes(join(folder, '.hidden')), showHidden);
      await drawn(expected).catch(async () => assert.deepEqual(await rowNames(page, 'left'), expected, `${step}: ${JSON.stringify(sort)}`));
      assert.deepEqual(await selectedPaths(page, 'left'), [join(folder, 'B'), join(folder, 'straße')], step);
    }
    await page.screenshot({ path: join(artifactsDir, 'browse-sorted.png') });

    // A change on disk lists the folder again, in the sort shown.
    await page.locator('section[aria-label="left pane"] .column.kind').click();
    sort = { ...sort, key: 'kind', descending: false };
    writeFileSync(join(folder, 'file3'), '');
    const changed = await backEnd(sort, showHidden);
    assert.ok(changed.includes(join(folder, 'file3')));
    await drawn(changed);
  });
});

test('a folder of 10,000 entries keeps few rows in the page and scrolls to its last', async () => {
  await withPage(async (page) => {
    const field = await typeLocation(page, 'left', join(home.home, 'big'));
    await field.press('Enter');
    await listed(page, 'left', join(home.home, 'big'));
    assert.ok((await page.locator(`${grid('left')} [role="row"]`).count()) < 100);
    await page.$eval(grid('left'), (list) => (list.scrollTop = list.scrollHeight));
    const last = row(page, 'left', join(home.home, 'big', 'f09999.dat'));
    await last.waitFor();
    assert.ok((await page.locator(`${grid('left')} [role="row"]`).count()) < 100);
    const [rowBox, listBox] = [await last.boundingBox(), await page.locator(grid('left')).boundingBox()];
    assert.ok(Math.abs(rowBox.y + rowBox.height - (listBox.y + listBox.height)) <= 1.5);
  });
});

test('click, Shift-click and Ctrl-click select rows', async () => {
  await withPage(async (page) => {
    const pick = join(home.home, 'alpha', 'pick');
    const field = await typeLocation(page, 'left', pick);
    await field.press('Enter');
    await listed(page, 'left', pick);
    const names = (await rowNames(page, 'left')).map((path) => path.slice(pick.length + 1));
    assert.deepEqual(names, ['five.txt', 'four.txt', 'one.txt', 'three.txt', 'two.txt']);
    const at = (index) => row(page, 'left', join(pick, names[index]));
    await at(1).click();
    assert.deepEqual(await selectedPaths(page, 'left'), [join(pick, names[1])]);
    await at(3).click({ modifiers: ['Shift'] });
    assert.deepEqual(await selectedPaths(page, 'left'), [1, 2, 3].map((i) => join(pick, names[i])).sort());
    await at(2).click({ modifiers: ['Control'] });
    assert.deepEqual(await selectedPaths(page, 'left'), [1, 3].map((i) => join(pick, names[i])).sort());
    await at(4).click({ modifiers: ['Control'] });
    // Shift extends from the row last toggled.
    await at(0).click({ modifiers: ['Shift'] });
    assert.deepEqual(await selectedPaths(page, 'left'), [0, 1, 2, 3, 4].map((i) => join(pick, names[i])).sort());
    // A press on one of several selected rows keeps them until the release, which selects it alone.
    await at(2).hover();
    await page.mouse.down();
    assert.equal((await selectedPaths(page, 'left')).length, 5);
    await page.mouse.up();
    assert.deepEqual(await selectedPaths(page, 'left'), [join(pick, names[2])]);
    // A right click on a selected row of a multiple selection keeps it.
    await at(3).click({ modifiers: ['Control'] });
    await at(3).click({ button: 'right' });
    assert.equal((await selectedPaths(page, 'left')).length, 2);
  });
});

test('the path bar completes with Tab and goes where it is told', async () => {
  await withPage(async (page) => {
    // Its tooltip names the chord of this system, not a Mac glyph.
    const bar = page.locator('section[aria-label="right pane"] [role="navigation"]');
    assert.equal(await bar.getAttribute('title'), 'Click to type a path (Ctrl+L)');
    const field = await typeLocation(page, 'right', `${home.home}/alp`);
    await page.waitForSelector('section[aria-label="right pane"] [role="option"]');
    await field.press('Tab');
    assert.equal(await field.inputValue(), `${home.home}/alpha/`);
    await field.fill(`${home.home}/Do`);
    await page.waitForSelector('section[aria-label="right pane"] [role="option"] >> text=Downloads');
    await field.press('Tab');
    assert.equal(await field.inputValue(), `${home.home}/Do`);
    await field.fill(`  ${home.home}/alpha///  `);
    await field.press('Enter');
    await listed(page, 'right', join(home.home, 'alpha'));
    assert.equal(await page.locator('section[aria-label="right pane"] input[aria-label="Location"]').count(), 0);
    const bad = await typeLocation(page, 'right', `${home.home}/no-such-folder`);
    await bad.press('Enter');
    await page.waitForSelector('[role="status"]');
    assert.ok(await bad.isVisible());
  });
});

test('a new tab shows the tab strip on both sides', async () => {
  await withPage(async (page) => {
    assert.equal(await page.locator('[role="tablist"]').count(), 0);
    await row(page, 'left', join(home.home, 'gamma')).dblclick({ modifiers: ['Control'] });
    await listed(page, 'left', join(home.home, 'gamma'));
    await page.waitForSelector('[role="tablist"][aria-label="left tabs"]');
    assert.equal(await page.locator('[role="tablist"][aria-label="right tabs"]').count(), 1);
    assert.equal(await page.locator('[role="tab"][data-tab^="left:"]').count(), 2);
    assert.equal(await page.getAttribute('[data-tab="left:1"]', 'data-drop-dir'), join(home.home, 'gamma'));
    await page.click('[data-tab="left:0"]');
    await listed(page, 'left', home.home);
  });
});

test('F2 renames a file in place', async () => {
  const folder = join(home.home, 'Documents');
  writeFileSync(join(folder, 'draft.tar.gz'), 'x');
  await withPage(async (page) => {
    await (await typeLocation(page, 'left', folder)).press('Enter');
    await listed(page, 'left', folder);
    await row(page, 'left', join(folder, 'draft.tar.gz')).click();
    await page.keyboard.press('F2');
    const editor = page.locator(`${grid('left')} input[aria-label="Name"]`);
    await editor.waitFor();
    assert.equal(
      await editor.evaluate((input) => input.value.slice(input.selectionStart, input.selectionEnd)),
      'draft.tar',
    );
    await page.keyboard.type('final');
    await page.keyboard.press('Enter');
    await row(page, 'left', join(folder, 'final.gz')).waitFor();
    assert.ok(existsSync(join(folder, 'final.gz')));
    assert.ok(!existsSync(join(folder, 'draft.tar.gz')));
    assert.deepEqual(await selectedPaths(page, 'left'), [join(folder, 'final.gz')]);
  });
});

test('narrowing a pane hides Kind, then Date Modified', async () => {
  await withPage(async (page) => {
    const header = (name) => page.locator(`section[aria-label="left pane"] .columns button:has-text("${name}")`);
    const paneWidth = () => page.locator('section[aria-label="left pane"]').evaluate((el) => el.clientWidth);
    // The columns follow the pane's width once a frame has been laid out at the new size.
    const resize = async (width) => {
      await page.setViewportSize({ width, height: 800 });
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    };
    assert.ok((await paneWidth()) > 600);
    assert.ok(await header('Kind').isVisible());
    await resize(1150);
    assert.ok((await paneWidth()) <= 600 && (await paneWidth()) > 440);
    assert.ok(!(await header('Kind').isVisible()));
    assert.ok(await header('Date Modified').isVisible());
    await resize(870);
    assert.ok((await paneWidth()) <= 440);
    assert.ok(!(await header('Date Modified').isVisible()));
    assert.ok(await header('Size').isVisible());
    await resize(1400);
    assert.ok(await header('Kind').isVisible());
  });
});

test('the panes’ folders and tabs survive a reload', async () => {
  await withPage(async (page) => {
    await row(page, 'left', join(home.home, 'Beta')).dblclick();
    await listed(page, 'left', join(home.home, 'Beta'));
    await row(page, 'right', join(home.home, 'gamma')).dblclick({ modifiers: ['Control'] });
    await listed(page, 'right', join(home.home, 'gamma'));
    await page.waitForFunction(() => (localStorage.getItem('korvel.state.v1') ?? '').includes('gamma'));
    await page.reload();
    await page.waitForSelector(`${grid('left')}[data-dir="${join(home.home, 'Beta')}"]`);
    await page.waitForSelector(`${grid('right')}[data-dir="${join(home.home, 'gamma')}"]`);
    assert.equal(await page.locator('[role="tab"][data-tab^="right:"]').count(), 2);
  });
});

test('names keep their white space, and a cut name shows in full on hover', async () => {
  await withPage(async (page) => {
    const names = join(home.home, 'names');
    await (await typeLocation(page, 'left', names)).press('Enter');
    await listed(page, 'left', names);
    const label = (name) => row(page, 'left', join(names, name)).locator('.label');
    for (const name of ['name with   spaces .txt', ' leading.txt']) assert.equal(await label(name).innerText(), name);
    const long = `${'long-name-'.repeat(12)}end.txt`;
    await label(long).hover();
    assert.equal(await label(long).getAttribute('title'), long);
    await label(' leading.txt').hover();
    assert.equal(await label(' leading.txt').getAttribute('title'), null);
    // The item menu names it as it is too.
    await row(page, 'left', join(names, 'name with   spaces .txt')).click({ button: 'right' });
    const compress = page.locator('.korvel-menu-layer .korvel-menu-text', { hasText: /^Compress/ });
    assert.equal(await compress.innerText(), 'Compress “name with   spaces .txt”');
    await page.keyboard.press('Escape');
  });
});

test('a narrow path bar drops leading crumbs and keeps the current folder’s name whole', async () => {
  await withPage(async (page) => {
    const deep = join(home.home, 'first-level-folder', 'second-level-folder', 'preview');
    await (await typeLocation(page, 'left', deep)).press('Enter');
    await page.waitForSelector(`${grid('left')}[data-dir="${deep}"]`);
    const bar = page.locator('section[aria-label="left pane"] .crumbs');
    // A resize observer made after the bar's own hears of a new width after it: once it has, the
    // bar has fitted its crumbs to the narrow width.
    await bar.evaluate((crumbs) => new Promise((resolve) => {
      window.narrowed = new Promise((done) => {
        let first;
        new ResizeObserver(([entry], observer) => {
          if (first === undefined) {
            first = entry.contentRect.width;
            resolve();
          } else if (entry.contentRect.width < first) {
            observer.disconnect();
            done();
          }
        }).observe(crumbs);
      });
    }));
    await page.setViewportSize({ width: 900, height: 800 });
    await page.evaluate(() => window.narrowed);
    const shown = await bar.evaluate((crumbs) => {
      const groups = [...crumbs.querySelectorAll('.group')];
      const box = crumbs.getBoundingClientRect();
      const current = groups.at(-1).querySelector('.name');
      const hidden = groups.map((group) => group.style.display === 'none');
      const currentBox = current.getBoundingClientRect();
      return {
        hidden,
        whole: current.scrollWidth <= current.clientWidth && currentBox.right <= box.right + 0.5 && currentBox.left >= box.left - 0.5,
        text: current.textContent,
      };
    });
    // Hidden crumbs are the leading ones, never the current folder.
    assert.equal(shown.hidden.at(-1), false);
    assert.ok(shown.hidden[0]);
    assert.deepEqual(shown.hidden, [...shown.hidden].sort((a, b) => Number(b) - Number(a)));
    assert.equal(shown.text, 'preview');
    assert.ok(shown.whole);
  });
});

test('opening a link whose target is gone names the link in its toast', async () => {
  await withPage(async (page) => {
    const links = join(home.home, 'links');
    await (await typeLocation(page, 'left', links)).press('Enter');
    await listed(page, 'left', links);
    await row(page, 'left', join(links, 'gone.txt')).dblclick();
    await page.getByRole('status').filter({ hasText: '“gone.txt” can’t be opened: No such file or directory' }).waitFor();
  });
});
