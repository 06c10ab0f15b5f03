// Hostile input at the serve host: deep, broken and repeated messages over a real WebSocket, labels
// of windows the program never opens, framing, relative locations and files that tell no size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, serveForFile } from './harness.mjs';
import { openBridge } from './bridge_socket.mjs';

let home;
let serve;
serveForFile((started) => ({ home, serve } = started), { browser: false });

const origin = () => `http://127.0.0.1:${serve.port}`;
const bridgePath = (window) => `/bridge?window=${window}&token=${serve.token}`;
const nested = (levels) => '['.repeat(levels) + '1' + ']'.repeat(levels);

async function openPage(window = 'main') {
  for (let attempt = 0; attempt < 50; attempt++) {
    const opened = await openBridge(serve.port, bridgePath(window), { Origin: origin() });
    if (opened.status !== 409) return opened.socket;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the ${window} label stayed taken`);
}

async function get(path) {
  const response = await fetch(`${origin()}${path}`, { headers: { cookie: `korvel_token_${serve.port}=${serve.token}` } });
  return { status: response.status, headers: response.headers, body: await response.text() };
}

test('100,000 levels in the arguments or in an emitted payload are refused and the program answers on', async () => {
  const socket = await openPage();
  try {
    const deep = nested(100000);
    socket.send(`{"id": 1, "cmd": "list_dir", "args": {"a": ${deep}, "b": 1}}`);
    assert.deepEqual(await socket.next((message) => message.id === 1), {
      id: 1,
      err: 'The message is nested deeper than 512 levels',
    });
    await socket.call('plugin:event|listen', { event: 'deep' });
    socket.send(`{"id": 3, "cmd": "plugin:event|emit", "args": {"event": "deep", "payload": ${deep}}}`);
    assert.deepEqual(await socket.next((message) => message.id === 3), {
      id: 3,
      err: 'The message is nested deeper than 512 levels',
    });
    // The deepest payload a message may carry (the message and its arguments are two levels) arrives whole.
    socket.send(`{"id": 4, "cmd": "plugin:event|emit", "args": {"event": "deep", "payload": ${nested(510)}}}`);
    assert.equal(JSON.stringify((await socket.next((message) => 'event' in message)).payload), nested(510));
    assert.equal((await socket.call('home_dir')).ok, home.env.HOME);
  } finally {
    socket.close();
  }
  assert.equal(serve.child.exitCode, null);
});

test('a message is answered whenever its id can be read; otherwise the page is told, once', async () => {
  const socket = await openPage();
  try {
    socket.send('{"id": 10, "cmd": "list_dir", "args": {"path": ');
    assert.equal((await socket.next((message) => message.id === 10)).err.includes('syntax error'), true);
    socket.send('{"id": 11, "cmd": "stat", "args": 5}');
    assert.deepEqual(await socket.next((message) => message.id === 11), {
      id: 11,
      err: 'The arguments of stat are not an object',
    });
    const before = serve.stderr().split('\n').length;
    for (const text of ['[1]', '{"id": null, "cmd": "home_dir"}', '{"id": 1e400, "cmd": "home_dir"}', '{"id": "\\ud800"}']) {
      socket.send(text);
      const told = await socket.next((message) => message.shell === 'unreadable');
      assert.equal(typeof told.message, 'string', text);
    }
    // Standard error travels apart from the socket: wait for the lines, then count them.
    const lines = () => serve.stderr().split('\n').length - before;
    for (let waited = 0; lines() < 4 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    assert.equal(lines(), 4);
    assert.match(serve.stderr(), /a page's message could not be read/);
  } finally {
    socket.close();
  }
});

test('arguments given twice are refused, and payloads carry no trace of a repeated key', async () => {
  const socket = await openPage();
  try {
    socket.send('{"id": 20, "cmd": "stat", "args": {"path": "/", "path": "/etc"}}');
    assert.deepEqual(await socket.next((message) => message.id === 20), {
      id: 20,
      err: 'invalid args `path` for command `stat`: duplicate field `path`',
    });
    await socket.call('plugin:event|listen', { event: 'twice' });
    socket.send('{"id": 21, "cmd": "plugin:event|emit", "args": {"event": "twice", "payload": {"a": 1, "a": {"b": 2, "b": 3}}}}');
    assert.deepEqual(await socket.next((message) => 'event' in message), { event: 'twice', payload: { a: { b: 3 } } });
  } finally {
    socket.close();
  }
});

test('relative local locations are refused and touch nothing', async () => {
  const socket = await openPage();
  try {
    mkdirSync(join(home.root, 'empty'), { recursive: true });
    for (const [cmd, args, text] of [
      ['create_dir', { parent: '..', name: 'nd' }, '..'],
      ['create_links', { paths: ['a'], destination: join(home.root, 'empty') }, 'a'],
      ['list_dir', { path: 'rel/a', sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: false }, 'rel/a'],
      ['stat', { path: ' ' }, ' '],
    ]) {
      assert.deepEqual((await socket.call(cmd, args)).err, {
        code: 'other',
        message: `The location \u201c${text}\u201d is not absolute.`,
      });
    }
    assert.deepEqual(readdirSync(join(home.root, 'empty')), []);
    assert.equal((await socket.call('list_dir', {})).err,
      'invalid args `path` for command `list_dir`: command list_dir missing required key path');
  } finally {
    socket.close();
  }
});

test('only the windows that the program opens get a bridge', async () => {
  for (const label of ['other', 'main2', 'Main']) {
    assert.equal((await openBridge(serve.port, bridgePath(label), { Origin: origin() })).status, 403, label);
  }
});

test('pages cannot be framed, local files only by the program\u2019s page, and a file that tells no size is sent whole', async () => {
  for (const path of [`/index.html`, `/index.html?window=settings`]) {
    const answer = await get(path);
    assert.equal(answer.status, 200, path);
    assert.equal(answer.headers.get('x-frame-options'), 'DENY', path);
    assert.match(answer.headers.get('content-security-policy'), /; frame-ancestors 'none'$/, path);
  }
  const local = await get(`/local?path=${encodeURIComponent('/proc/self/status')}`);
  assert.equal(local.headers.get('x-frame-options'), 'SAMEORIGIN');
  assert.equal(local.headers.get('content-security-policy'), "sandbox; frame-ancestors 'self'");
  const status = await get(`/local?path=${encodeURIComponent('/proc/self/status')}`);
  assert.match(status.body, /^Name:\s+korvel/m);
  assert.equal(status.headers.get('content-length'), String(Buffer.byteLength(status.body)));
  // Longer than any page is sent: refused rather than cut.
  assert.equal((await get(`/local?path=${encodeURIComponent('/proc/self/pagemap')}`)).status, 404);
});

test('in Chromium: the page frames local files, and its calls fail when the shell cannot read a request or the socket closes', async () => {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext();
    // Keeps the page script's socket at hand, to send what the script itself never would.
    await context.addInitScript(() => {
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        window.__testSocket = this;
        return send.call(this, data);
      };
    });
    const page = await context.newPage();
    const console = [];
    page.on('console', (message) => console.push(message.text()));
    await page.goto(serve.url);
    await page.waitForFunction(() => window.__KORVEL__ !== undefined && window.__testSocket !== undefined);

    writeFileSync(join(home.home, 'framed.txt'), 'shown in a frame');
    await page.evaluate(
      (path) =>
        new Promise((resolve) => {
          const frame = document.createElement('iframe');
          frame.onload = resolve;
          frame.src = window.__KORVEL__.localFileUrl(path);
          document.body.appendChild(frame);
        }),
      join(home.home, 'framed.txt'),
    );
    assert.deepEqual(console.filter((text) => /frame/i.test(text)), []);

    const failed = (trigger) =>
      page.evaluate(async (how) => {
        // An in-page dialog: the call waits for the user, who never answers.
        const pending = window.__KORVEL__.invoke('plugin:dialog|message', { message: 'wait', kind: 'info' });
        if (how === 'unreadable') window.__testSocket.send('{"id": null}');
        else window.__testSocket.close();
        return pending.then(
          () => 'answered',
          (reason) => String(reason),
        );
      }, trigger);
    assert.match(await failed('unreadable'), /^Korvel could not read a request of this page: /);
    assert.equal(await failed('close'), 'The connection to Korvel was lost');
    await context.close();
  } finally {
    await browser.close();
  }
});
