// Texts too large for one bridge message go by reference: the serve host sends the page
// {"shell":"fetch","url":"/bridge/message/KEY"} and keeps the text for that page to fetch once.
// The page handles what it fetched, and everything sent after it, in the order the shell sent them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage } from './harness.mjs';
import { openBridge } from './bridge_socket.mjs';
import { columnsType, restOfColumns } from './kept_message.mjs';

// Some 200 bytes an entry: each listing is over the 1 MiB from which texts go by reference.
const count = 6000;
const name = (index) => `f${String(index).padStart(5, '0')}.dat`;

let home;
let serve;
let browser;
let first;
let second;
serveForFile((started) => {
  ({ home, serve, browser } = started);
  first = join(home.home, 'first');
  second = join(home.home, 'second');
  for (const folder of [first, second]) {
    mkdirSync(folder);
    for (let index = 0; index < count; index += 1) writeFileSync(join(folder, name(index)), '');
  }
});

const sort = { key: 'name', descending: false, foldersFirst: true };
const origin = () => `http://127.0.0.1:${serve.port}`;
const cookie = () => `korvel_token_${serve.port}=${serve.token}`;

// Lists `path` as request 1000 and answers the reference that comes instead of the answer.
async function referred(socket, path) {
  socket.send(JSON.stringify({ id: 1000, cmd: 'list_dir', args: { path, sort, showHidden: false } }));
  return socket.next((message) => message.shell === 'fetch' || message.id === 1000);
}

async function socketOf(window) {
  const opened = await openBridge(serve.port, `/bridge?window=${window}&token=${serve.token}`, { Origin: origin() });
  assert.equal(opened.status, 101, `the bridge of ${window}`);
  return opened.socket;
}

const fetchKept = (url, window, headers = { cookie: cookie() }) =>
  fetch(`${origin()}${url}?window=${window}`, { headers });

test('a kept text is answered once, only with the token, and only to the page it was sent to', async () => {
  const settings = await socketOf('settings');
  const main = await socketOf('main');
  try {
    const reference = await referred(settings, first);
    assert.equal(reference.shell, 'fetch', JSON.stringify(reference).slice(0, 200));
    assert.match(reference.url, /^\/bridge\/message\/[0-9a-f]{32}$/);

    assert.equal((await fetchKept(reference.url, 'settings', {})).status, 403);
    // The main window's page is refused, and the refusal leaves the text to its own page.
    assert.equal((await fetchKept(reference.url, 'main')).status, 404);

    const kept = await fetchKept(reference.url, 'settings');
    assert.equal(kept.status, 200);
    assert.equal(kept.headers.get('content-type'), 'application/json; charset=utf-8');
    assert.equal(kept.headers.get('cache-control'), 'no-store');
    assert.equal(kept.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(kept.headers.get('content-security-policy'), "frame-ancestors 'none'");
    assert.equal(kept.headers.get('x-frame-options'), 'DENY');
    const answer = JSON.parse(await kept.text());
    assert.equal(answer.id, 1000);
    assert.equal(answer.ok.path, first);
    assert.equal(answer.ok.entries.length, count);
    assert.equal((await fetchKept(reference.url, 'settings')).status, 404);

    // A small answer still comes inline.
    assert.equal((await settings.call('home_dir')).ok, home.home);

    // What a page has not fetched is forgotten when its socket closes.
    const unfetched = await referred(main, second);
    assert.match(unfetched.url, /^\/bridge\/message\//);
    main.close();
    const reopened = await waitForSocket('main');
    try {
      assert.equal((await fetchKept(unfetched.url, 'main')).status, 404);
    } finally {
      reopened.close();
    }
  } finally {
    settings.close();
    main.close();
  }
});

// The window is free again once the shell has seen its old socket close.
async function waitForSocket(window) {
  for (;;) {
    const opened = await openBridge(serve.port, `/bridge?window=${window}&token=${serve.token}`, { Origin: origin() });
    if (opened.status === 101) return opened.socket;
    assert.equal(opened.status, 409);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The bridge's texts to the page in the order they went out, as "tick:N" for the test's events,
// "emitted:N" for the answers to their emits and "list:PATH" for listings (which go by reference).
function recordWire(page) {
  const frames = [];
  const ticks = new Map(); // Request id to the tick it emitted.
  const fetched = new Map();
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      const request = JSON.parse(String(payload));
      if (request.cmd === 'plugin:event|emit' && request.args.event === 'tick') ticks.set(request.id, request.args.payload);
    });
    socket.on('framereceived', ({ payload }) => frames.push(JSON.parse(String(payload))));
  });
  // The page asks for a listing as its columns.
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (!url.pathname.startsWith('/bridge/message/')) return;
    const columns = response.headers()['content-type'] === columnsType;
    fetched.set(url.pathname, response.body().then((body) => (columns ? restOfColumns(body) : body.toString('utf8'))));
  });
  return async () => {
    const texts = [];
    for (const frame of frames) {
      if (frame.event === 'tick') texts.push(`tick:${frame.payload}`);
      if (ticks.has(frame.id)) texts.push(`emitted:${ticks.get(frame.id)}`);
      if (frame.shell === 'fetch') texts.push(`list:${JSON.parse(await fetched.get(frame.url)).ok.path}`);
    }
    return texts;
  };
}

test('listings go by reference and arrive whole, handled in order with the events around them', { timeout: 120000 }, async () => {
  await withPage(browser, serve.url, {
    panes: { left: first, right: home.home },
    prepare: (page) => recordWire(page),
    ready: `${paneListing('left', first)} [role="row"]`,
  }, async (page, wire) => {
    // Events stream in all the while: those sent after a listing must be handled after it.
    const result = await page.evaluate(async ({ first, second, sort }) => {
      const shell = window.__KORVEL__;
      const log = [];
      await shell.listen('tick', (n) => log.push(`tick:${n}`));
      let ticking = true;
      let sent = 0;
      const ticker = (async () => {
        const emit = (n) => shell.emit('tick', n).then(() => log.push(`emitted:${n}`));
        while (ticking) {
          emit(sent++);
          await new Promise((resolve) => setTimeout(resolve, 1));
        }
        await emit(sent++);
      })();
      while (log.length === 0) await new Promise((resolve) => setTimeout(resolve, 1));
      const list = (path) => shell.invoke('list_dir', { path, sort, showHidden: false }).then((listing) => {
        log.push(`list:${listing.path}`);
        return listing;
      });
      const listings = await Promise.all([list(first), list(second)]);
      // Until a tick sent after both listings has been handled.
      const handled = log.length;
      while (!log.slice(handled).some((text) => text.startsWith('tick:'))) await new Promise((resolve) => setTimeout(resolve, 1));
      ticking = false;
      await ticker;
      return { log, names: listings.map((listing) => listing.entries.map((entry) => entry.name)) };
    }, { first, second, sort });

    const expected = Array.from({ length: count }, (_, index) => name(index));
    assert.deepEqual(result.names, [expected, expected]);
    const sent = await wire();
    const shown = sent.slice(sent.indexOf(result.log[0]));
    assert.deepEqual(result.log, shown);
    // The check has teeth only when events went out between a listing and its handling.
    const afterList = shown.findIndex((text) => text.startsWith('list:'));
    assert.ok(shown.slice(afterList).some((text) => text.startsWith('tick:')), shown.join(' '));
    // The pane drew the folder it was given, which came by reference too.
    assert.equal(await page.locator(`${paneListing('left', first)} [role="row"]`).first().isVisible(), true);
  });
});

test('a reference that cannot be fetched fails the pending calls and the page goes on', { timeout: 60000 }, async () => {
  await withPage(browser, serve.url, { ready: '[role="grid"]' }, async (page) => {
    const errors = [];
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    await page.route('**/bridge/message/*', (route) => route.abort(), { times: 1 });
    const outcome = await page.evaluate(async ({ first, sort }) => {
      const shell = window.__KORVEL__;
      const failed = await shell.invoke('list_dir', { path: first, sort, showHidden: false }).then(
        () => 'answered',
        (error) => String(error),
      );
      const home = await shell.invoke('home_dir');
      const listing = await shell.invoke('list_dir', { path: first, sort, showHidden: false });
      return { failed, home, entries: listing.entries.length };
    }, { first, sort });
    assert.deepEqual(outcome, { failed: 'The connection to Korvel was lost', home: home.home, entries: count });
    assert.ok(errors.some((text) => text.includes('could not fetch a message')), errors.join('\n'));
  });
});
