// Texts too large for one bridge message go by reference: the serve host sends the page
// {"shell":"fetch","url":"/bridge/message/KEY"} and keeps the text for that page to fetch once.
// The page handles what it fetched, and everything sent after it, in the order the shell sent them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, waitFor, withPage } from './harness.mjs';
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
// "big:N" for its large events (which go by reference), "emitted:N" for the answers to their
// emits and "list:PATH" for listings (which go by reference too).
function recordWire(page) {
  const frames = [];
  const emits = new Map(); // Request id to the event and the number it emitted.
  const fetched = new Map();
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      const request = JSON.parse(String(payload));
      if (request.cmd === 'plugin:event|emit') emits.set(request.id, request.args.payload.n);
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
  const named = (message) => {
    if (message.event === 'tick' || message.event === 'big') return `${message.event}:${message.payload.n}`;
    if (emits.has(message.id)) return `emitted:${emits.get(message.id)}`;
    return message.ok?.path ? `list:${message.ok.path}` : null;
  };
  return async () => {
    const texts = [];
    for (const frame of frames) {
      // A large event of the last moments may still be on its way to the page.
      if (frame.shell === 'fetch') await waitFor(() => fetched.has(frame.url), `the page to fetch ${frame.url}`, 20000, 20);
      const message = frame.shell === 'fetch' ? JSON.parse(await fetched.get(frame.url)) : frame;
      const text = named(message);
      if (text) texts.push(text);
    }
    return texts;
  };
}

const isEvent = (text) => text.startsWith('tick:') || text.startsWith('big:');

test('listings go by reference and arrive whole; events keep their order around those that go by reference', { timeout: 120000 }, async () => {
  await withPage(browser, serve.url, {
    panes: { left: first, right: home.home },
    prepare: (page) => recordWire(page),
    ready: `${paneListing('left', first)} [role="row"]`,
  }, async (page, wire) => {
    // Events stream in all the while, a few of them large: those sent after a large one must be
    // handled after it.
    const result = await page.evaluate(async ({ first, second, sort }) => {
      const shell = window.__KORVEL__;
      const log = [];
      await shell.listen('tick', ({ n }) => log.push(`tick:${n}`));
      await shell.listen('big', ({ n }) => log.push(`big:${n}`));
      const filler = 'x'.repeat(1024 * 1024);
      let ticking = true;
      let sent = 0;
      const emits = [];
      const ticker = (async () => {
        const emit = (n) => {
          const big = n % 10 === 5;
          const done = shell.emit(big ? 'big' : 'tick', big ? { n, filler } : { n }).then(() => log.push(`emitted:${n}`));
          emits.push(done);
          return done;
        };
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
      // Until a tick sent after both listings and a large event has been handled.
      const handled = log.length;
      const past = () => log.slice(handled);
      while (!past().some((text) => text.startsWith('big:')) || !past().some((text) => text.startsWith('tick:'))) {
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
      ticking = false;
      await ticker;
      await Promise.all(emits);
      return { log, sent, names: listings.map((listing) => listing.entries.map((entry) => entry.name)) };
    }, { first, second, sort });

    const expected = Array.from({ length: count }, (_, index) => name(index));
    assert.deepEqual(result.names, [expected, expected]);
    const sent = await wire();
    const events = result.log.filter(isEvent);
    const wired = sent.filter(isEvent);
    // The last ones may still be on their way when the page stopped looking.
    const from = wired.indexOf(events[0]);
    assert.deepEqual(events, wired.slice(from, from + events.length));
    // The check has teeth only when events went out after one that went by reference.
    const large = wired.findIndex((text) => text.startsWith('big:'));
    assert.ok(large >= 0 && wired.slice(large + 1).some((text) => text.startsWith('tick:')), wired.join(' '));
    // Every answer was handled once.
    const answers = result.log.filter((text) => !isEvent(text)).sort();
    const emitted = Array.from({ length: result.sent }, (_, n) => `emitted:${n}`);
    assert.deepEqual(answers, [...emitted, `list:${first}`, `list:${second}`].sort());
    // The pane drew the folder it was given, which came by reference too.
    assert.equal(await page.locator(`${paneListing('left', first)} [role="row"]`).first().isVisible(), true);
  });
});

test('an answer, or an event, never waits for a listing that is being fetched; an event waits for one before it', { timeout: 60000 }, async () => {
  await withPage(browser, serve.url, { ready: '[role="grid"]' }, async (page) => {
    // Holds the page's fetches until the test lets them go.
    const fetches = [];
    let release;
    const released = new Promise((resolve) => (release = resolve));
    await page.route('**/bridge/message/*', async (route) => {
      fetches.push(new URL(route.request().url()).pathname);
      await released;
      await route.continue();
    });
    await page.evaluate(async ({ first, sort }) => {
      const shell = window.__KORVEL__;
      window.log = [];
      await shell.listen('tick', ({ n }) => window.log.push(`tick:${n}`));
      await shell.listen('big', ({ n }) => window.log.push(`big:${n}`));
      window.listing = shell.invoke('list_dir', { path: first, sort, showHidden: false }).then((listing) => window.log.push(`list:${listing.entries.length}`));
    }, { first, sort });
    await waitFor(() => fetches.length === 1, 'the listing to be fetched', 20000, 20);
    // Answered and heard while the listing is held.
    assert.equal(await page.evaluate(() => window.__KORVEL__.invoke('home_dir')), home.home);
    await page.evaluate(() => window.__KORVEL__.emit('tick', { n: 1 }));
    await page.waitForFunction(() => window.log.includes('tick:1'));
    // A large event is held with it, and so is the tick after it.
    await page.evaluate(() => window.__KORVEL__.emit('big', { n: 2, filler: 'x'.repeat(1024 * 1024) }));
    await waitFor(() => fetches.length === 2, 'the large event to be fetched', 20000, 20);
    await page.evaluate(() => window.__KORVEL__.emit('tick', { n: 3 }));
    release();
    await page.waitForFunction(() => window.log.includes('tick:3') && window.log.some((text) => text.startsWith('list:')));
    const log = await page.evaluate(() => window.log);
    assert.deepEqual(log.filter((text) => !text.startsWith('list:')), ['tick:1', 'big:2', 'tick:3']);
    assert.ok(log.includes(`list:${count}`), log.join(' '));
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
