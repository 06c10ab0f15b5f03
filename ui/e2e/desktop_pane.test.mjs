// The pane view in the desktop window, driven through WebKitWebDriver with the driver's own key and
// pointer input: an inline rename that a refresh leaves alone and one that keeps the bytes of a name
// that is not UTF-8, the current folder's name kept whole in a narrowed path bar, and another sort
// or the hidden files asked of the back end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { spyListings } from './listing_spy.mjs';
import { crumbsShown } from './path_bar_probe.mjs';
import { desktopEnv, element, keys, showLeft, startDisplay, startSession, typeKeys, waitFor, which, withMainWindow } from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

test('the desktop window keeps an inline rename through a refresh, a name’s bytes through a rename, and the current folder’s name whole', { skip, timeout: 180000 }, async () => {
  const home = makeTempHome();
  const folder = join(home.home, 'renaming');
  mkdirSync(folder);
  writeFileSync(join(folder, 'plan.txt'), 'plan');
  const deep = join(home.home, 't3', 'ui', 'home', 'reports');
  mkdirSync(deep, { recursive: true });
  writeFileSync(join(deep, 'q1.txt'), 'q1');
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(korvelBinary(), desktopEnv(home, display));
    await showLeft(session, folder);

    const plan = await element(session, `[role="grid"][data-pane="left"] [role="row"][data-path="${join(folder, 'plan.txt')}"]`);
    await session.call('POST', `/element/${plan}/click`, {});
    await typeKeys(session, keys.F2);
    await waitFor(async () => (await session.run(`async () => document.activeElement?.getAttribute('aria-label') === 'Name'`)).value, 'the editor');
    await typeKeys(session, 'budget');
    writeFileSync(join(folder, 'other.txt'), 'other');
    await waitFor(async () => (await session.run(`async (path) => !!document.querySelector(\`[role="row"][data-path="\${path}"]\`)`,
      join(folder, 'other.txt'))).value, 'the refresh after another program wrote into the folder', 15000);
    const editor = await session.run(`async () => { const input = document.activeElement;
      return [input.getAttribute('aria-label'), input.value, input.selectionStart, input.selectionEnd].join('|'); }`);
    assert.equal(editor.value, 'Name|budget.txt|6|6');
    await typeKeys(session, `-2024${keys.Enter}`);
    await waitFor(() => readdirSync(folder).includes('budget-2024.txt'), 'the renamed file', 15000);
    assert.deepEqual(readdirSync(folder).sort(), ['budget-2024.txt', 'other.txt']);

    // A Latin-1 name keeps its byte where the rename left the U+FFFD it shows.
    writeFileSync(Buffer.concat([Buffer.from(join(folder, 'caf')), Buffer.from([0xe9]), Buffer.from('.txt')]), 'café');
    const shownCafe = join(folder, 'caf\uFFFD.txt');
    await waitFor(async () => (await session.run(`async (path) => !!document.querySelector(\`[role="row"][data-path="\${path}"]\`)`,
      shownCafe)).value, 'the Latin-1 file', 15000);
    const cafe = await element(session, `[role="grid"][data-pane="left"] [role="row"][data-path="${shownCafe}"]`);
    await session.call('POST', `/element/${cafe}/click`, {});
    await typeKeys(session, keys.F2);
    await waitFor(async () => (await session.run(`async () => document.activeElement?.getAttribute('aria-label') === 'Name'`)).value, 'the editor');
    await typeKeys(session, `${keys.ArrowRight}_x${keys.Enter}`);
    const renamed = Buffer.from('caf\xe9_x.txt', 'latin1').toString('hex');
    await waitFor(() => readdirSync(folder, { encoding: 'buffer' }).some((name) => name.toString('hex') === renamed), 'the file renamed under its bytes', 15000);

    // The path bar of a pane narrowed by the info panel.
    await showLeft(session, deep);
    const preview = await element(session, 'button[aria-label="Show Preview"]');
    await session.call('POST', `/element/${preview}/click`, {});
    const shown = await waitFor(async () => (await session.run(`async () => {
      if (!document.querySelector('aside[aria-label="Information"]')) return null;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      return (${crumbsShown})(document.querySelector('section[aria-label="left pane"] .crumbs'));
    }`)).value, 'the info panel');
    assert.equal(shown.text, 'reports');
    assert.ok(shown.whole, JSON.stringify(shown));
    assert.equal(shown.hidden.at(-1), false);
    assert.ok(shown.hidden[0], JSON.stringify(shown));
    assert.deepEqual(shown.hidden, [...shown.hidden].sort((a, b) => Number(b) - Number(a)));
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});

test('in the desktop window a column header and Show Hidden Files ask the back end and show its order', { skip, timeout: 180000 }, () => withMainWindow(async (session, home) => {
  const folder = join(home.home, 'order');
  mkdirSync(folder);
  // Names a plain sort orders wrongly (digit runs, case, ß), and a hidden file.
  const names = ['file10', 'file2', 'file02', 'Apple', 'apple', 'x010a', 'x10', 'x9', 'straße', 'B', 'a1', '.hidden'];
  names.forEach((name, index) => {
    writeFileSync(join(folder, name), 'x'.repeat(index % 3));
    const when = new Date(Date.UTC(2024, 0, 1 + (index % 4)));
    utimesSync(join(folder, name), when, when);
  });
  mkdirSync(join(folder, 'dir10'));
  await showLeft(session, folder);
  await session.run(spyListings);
  const drawnRows = `async () => [...document.querySelectorAll('[role="grid"][data-pane="left"] [role="row"]')]
    .map((row) => ({ top: new DOMMatrix(getComputedStyle(row).transform).m42, path: row.dataset.path }))
    .sort((a, b) => a.top - b.top)
    .map((row) => row.path)`;
  const pick = await element(session, `[role="grid"][data-pane="left"] [role="row"][data-path="${join(folder, 'x10')}"]`);
  await session.call('POST', `/element/${pick}/click`, {});

  let sort = { key: 'name', descending: false, foldersFirst: true };
  let showHidden = false;
  for (const step of ['size', 'hidden', 'name', 'modified', 'hidden']) {
    const since = (await session.run(`async () => window.asked.length`)).value;
    let selector;
    if (step === 'hidden') {
      selector = `button[aria-label="${showHidden ? 'Hide' : 'Show'} Hidden Files"]`;
      showHidden = !showHidden;
    } else {
      selector = `section[aria-label="left pane"] .column.${step}`;
      sort = step === sort.key ? { ...sort, descending: !sort.descending } : { ...sort, key: step, descending: step === 'size' || step === 'modified' };
    }
    await session.call('POST', `/element/${await element(session, selector)}/click`, {});
    const asked = await waitFor(async () => (await session.run(`async (since, folder) =>
      window.asked.slice(since).find((args) => args.path === folder) ?? null`, since, folder)).value, `list_dir after ${step}`);
    assert.deepEqual(asked, { path: folder, sort, showHidden }, step);
    const expected = (await session.run(`async (args) => (await window.lookUp(args)).entries.map((entry) => entry.path)`,
      { path: folder, sort, showHidden })).value;
    assert.equal(expected.includes(join(folder, '.hidden')), showHidden, step);
    let drawn;
    await waitFor(async () => JSON.stringify((drawn = (await session.run(drawnRows)).value)) === JSON.stringify(expected), `the rows after ${step}`)
      .catch(() => assert.deepEqual(drawn, expected, `${step}: ${JSON.stringify(sort)}`));
    const selected = (await session.run(`async () => [...document.querySelectorAll('[role="grid"][data-pane="left"] [role="row"][aria-selected="true"]')]
      .map((row) => row.dataset.path)`)).value;
    assert.deepEqual(selected, [join(folder, 'x10')], step);
  }
}));
