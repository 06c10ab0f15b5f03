// A large listing reaches a page of the serve host as its columns, as in the desktop window: the
// page fetches a binary body of typed columns and the names' text instead of the answer's JSON,
// and the pane shows the folder from them. A client that does not ask for columns gets the text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';
import { columnsType, restOfColumns } from './kept_message.mjs';

// Awkward names, each beginning "a " so that they sort before the fillers and show in the first
// rows. Among them: escapes, code points beyond the first plane (two UTF-16 units), a line
// separator, a name that is JSON, and bytes that are not UTF-8.
const awkward = ['a quote"s.txt', 'a back\\slash', 'a tab\there', 'a line\nbreak', 'a é.TXT', 'a 😀.png',
  'a \u2028separator', 'a 中文', 'a {"id":1,"ok":null}', 'a %41#?&=.txt'];
const notUtf8 = Buffer.from([0x61, 0x20, 0xff, 0xc3, 0x2e, 0x64, 0x61, 0x74]); // "a \xff\xc3.dat"
const shownNotUtf8 = 'a \uFFFD\uFFFD.dat';
// Some 200 bytes an entry: past the 1 MiB from which a text goes by reference.
const fillers = 6000;
const filler = (index) => `filler-${String(index).padStart(5, '0')}.dat`;

let home;
let serve;
let browser;
let folder;
serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    folder = join(home.home, 'awkward');
    mkdirSync(join(folder, 'Docs'), { recursive: true });
    for (const name of awkward) writeFileSync(join(folder, name), name);
    writeFileSync(Buffer.concat([Buffer.from(`${folder}/`), notUtf8]), 'bytes');
    symlinkSync('a quote"s.txt', join(folder, 'a link'));
    writeFileSync(join(folder, '.hidden'), '');
    for (let index = 0; index < fillers; index += 1) writeFileSync(join(folder, filler(index)), '');
  },
});

const sort = { key: 'name', descending: false, foldersFirst: true };
const origin = () => `http://127.0.0.1:${serve.port}`;
const row = (path) => `${paneListing('left', folder)} [role="row"][data-path="${path}"]`;

// The page's fetches of kept texts, each as the type it was answered with.
function recordFetches(page) {
  const types = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/bridge/message/')) types.push(response.headers()['content-type']);
  });
  return types;
}

test('the pane shows a large folder of awkward names from its columns, and its entries are those of the text', { timeout: 120000 }, async () => {
  await withPage(browser, serve.url, {
    panes: { left: folder, right: home.home },
    prepare: recordFetches,
    ready: `${paneListing('left', folder)} [role="row"]`,
  }, async (page, types) => {
    assert.deepEqual(types, [columnsType]);
    const firstRows = await page.$$eval(`${paneListing('left', folder)} [role="row"][data-path]`, (rows) =>
      rows.map((one) => [one.dataset.path, one.querySelector('.label')?.textContent]));
    const names = ['Docs', 'a link', ...awkward, shownNotUtf8];
    const shown = firstRows.filter(([path]) => !path.includes('/filler-'));
    assert.deepEqual(shown.map(([path, label]) => [path, label]).sort(), names.map((name) => [join(folder, name), name]).sort());
    assert.equal(firstRows[0][0], join(folder, 'Docs'));

    // The hidden toggle lists the folder again, as columns too, and the hidden entry shows.
    await page.click('button[aria-label="Show Hidden Files"]');
    await page.waitForSelector(row(join(folder, '.hidden')));
    assert.ok(types.length >= 2 && types.every((type) => type === columnsType), types.join(', '));

    // What the page made of the columns is what a client parsing the text gets, entry for entry.
    const listed = await page.evaluate(async ({ folder, sort }) => {
      const listing = await window.__KORVEL__.invoke('list_dir', { path: folder, sort, showHidden: true });
      return { columns: listing.columns !== undefined, text: JSON.stringify(listing) };
    }, { folder, sort });
    assert.equal(listed.columns, true);
    const raw = await rawListing('text');
    assert.equal(raw.type, 'application/json; charset=utf-8');
    const fromText = JSON.parse(raw.body.toString('utf8')).ok;
    assert.deepEqual(JSON.parse(listed.text), fromText);
    const entry = (name) => fromText.entries.find((one) => one.name === name);
    assert.equal(entry('a link').symlink, true);
    assert.equal(entry('.hidden').hidden, true);
    assert.equal(entry('Docs').kind, 'dir');
    assert.equal(entry('a é.TXT').extension, 'txt');
    assert.equal(entry(shownNotUtf8).size, 5);
  });
});

// Lists the folder over a bridge of its own, as `window` (the settings window while a page holds
// the main one), and fetches the kept answer as a client that asks for columns or not. Once the
// main window's page has gone, the settings window closes with it: the main one is used then.
async function rawListing(form, window = 'settings') {
  const opened = await openWindowBridge(serve.port, `/bridge?window=${window}&token=${serve.token}`, { Origin: origin() });
  assert.equal(opened.status, 101);
  const socket = opened.socket;
  try {
    socket.send(JSON.stringify({ id: 1, cmd: 'list_dir', args: { path: folder, sort, showHidden: true } }));
    const reference = await socket.next((message) => message.shell === 'fetch' || message.id === 1);
    assert.equal(reference.shell, 'fetch');
    const query = form === 'columns' ? '&form=columns' : '';
    const response = await fetch(`${origin()}${reference.url}?window=${window}${query}`, {
      headers: { cookie: `korvel_token_${serve.port}=${serve.token}` },
    });
    assert.equal(response.status, 200);
    return { type: response.headers.get('content-type'), body: Buffer.from(await response.arrayBuffer()) };
  } finally {
    socket.close();
  }
}

test('a client that asks for columns gets them, with the rest of the answer beside them', { timeout: 60000 }, async () => {
  const columns = await rawListing('columns', 'main');
  assert.equal(columns.type, columnsType);
  const text = await rawListing('text', 'main');
  const answer = JSON.parse(text.body.toString('utf8'));
  assert.deepEqual(JSON.parse(restOfColumns(columns.body)), { ...answer, ok: { ...answer.ok, entries: [] } });
  assert.ok(columns.body.length < text.body.length / 3, `${columns.body.length} bytes of columns, ${text.body.length} of text`);
  assert.equal(columns.body.readUInt32LE(0), answer.ok.entries.length);
});
