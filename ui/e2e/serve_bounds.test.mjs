// The serve host against the other programs and users of the machine, driven as they would: idle
// connections by the thousand against a low descriptor limit, a page that never reads, requests
// with two Host headers or from pages of another port, a NUL in a location or a host, a local file
// whose open blocks, and copies killed while they write a part.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { Agent, createServer as createHttpServer, request } from 'node:http';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  firstLine,
  korvelBinary,
  launchBrowser,
  makeTempHome,
  repoRoot,
  serveForFile,
  spawnGroup,
  startServe,
  stopProcess,
} from './harness.mjs';
import { openBridge, openWindowBridge } from './bridge_socket.mjs';
import { gate } from './fanotify_gate.mjs';

let home;
let serve;
let disksUnavailable;
serveForFile((started) => ({ home, serve, disksUnavailable } = started), {
  browser: false,
  prepare: (home) => mkdirSync(join(home.home, 'held')),
  // A disk of its own, as a network share is, whose files the gate holds.
  disks: (home) => [{ bind: join(home.home, 'held') }],
});

const sort = { key: 'name', descending: false, foldersFirst: true };
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const cookieOf = (served) => `korvel_token_${served.port}=${served.token}`;

async function pageOf(served, window = 'main') {
  for (let attempt = 0; attempt < 50; attempt++) {
    const opened = await openBridge(served.port, `/bridge?window=${window}&token=${served.token}`, {
      Origin: `http://127.0.0.1:${served.port}`,
    });
    if (opened.status === 101) return opened.socket;
    await delay(100);
  }
  throw new Error(`no bridge for ${window}`);
}

// Waits for `condition` to hold, checking every 20 ms, up to `limit` ms.
async function until(condition, what, limit = 20000) {
  for (let waited = 0; waited < limit; waited += 20) {
    if (await condition()) return;
    await delay(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// One HTTP exchange written by hand, so that headers a client library would merge or refuse go
// out as they are. Answers the status code.
function rawStatus(port, lines) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(`${lines.join('\r\n')}\r\n\r\n`));
    let text = '';
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      const match = /^HTTP\/1\.1 (\d{3})/.exec(text);
      if (match) {
        resolve(Number(match[1]));
        socket.destroy();
      }
    });
    socket.on('error', reject);
  });
}

function get(served, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const outgoing = request(
      { host: '127.0.0.1', port: served.port, path, headers: { cookie: cookieOf(served), ...headers } },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      },
    );
    outgoing.on('error', reject);
    outgoing.end();
  });
}

// A 1x1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

test('a request with two Host headers is malformed, in either order and for the bridge too', async () => {
  const own = `Host: 127.0.0.1:${serve.port}`;
  const cases = [
    [own, 'Host: evil.example'],
    ['Host: evil.example', own],
    [own, own],
  ];
  for (const hosts of cases) {
    assert.equal(await rawStatus(serve.port, [`GET /?token=${serve.token} HTTP/1.1`, ...hosts]), 400, hosts.join(' / '));
  }
  const upgrade = [
    `GET /bridge?window=main&token=${serve.token} HTTP/1.1`,
    own,
    'Host: evil.example',
    `Origin: http://127.0.0.1:${serve.port}`,
    'Connection: Upgrade',
    'Upgrade: websocket',
    'Sec-WebSocket-Version: 13',
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}`,
  ];
  assert.equal(await rawStatus(serve.port, upgrade), 400);
  assert.equal(await rawStatus(serve.port, [`GET /?token=${serve.token} HTTP/1.1`, own]), 200);
});

test('requests made for pages of other origins are refused, and every answer is for our own origin only', async () => {
  writeFileSync(join(home.home, 'seen.png'), png);
  const local = `/local?path=${encodeURIComponent(join(home.home, 'seen.png'))}`;
  for (const [site, status] of [
    ['same-site', 403],
    ['cross-site', 403],
    ['same-origin', 200],
    ['none', 200],
    [undefined, 200],
  ]) {
    const headers = site === undefined ? {} : { 'Sec-Fetch-Site': site };
    const answer = await get(serve, local, headers);
    assert.equal(answer.status, status, String(site));
    assert.equal(answer.headers['cross-origin-resource-policy'], 'same-origin', String(site));
  }
  for (const path of ['/', '/page/korvel.js', '/bridge/message/00', '/no-such-file']) {
    assert.equal((await get(serve, path)).headers['cross-origin-resource-policy'], 'same-origin', path);
  }
});

test('in Chromium, a page of another port learns nothing of the user\u2019s images', async () => {
  writeFileSync(join(home.home, 'secret.png'), png);
  const probe = (path) => `http://127.0.0.1:${serve.port}/local?path=${encodeURIComponent(path)}`;
  const other = createHttpServer((incoming, response) => {
    response.setHeader('content-type', 'text/html');
    response.end(`<!doctype html><body>
      <img id="present" src="${probe(join(home.home, 'secret.png'))}">
      <img id="missing" src="${probe(join(home.home, 'nothing.png'))}">
      </body>`);
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    // The user's own page first: the browser now holds the token's cookie, sent to every port.
    await page.goto(serve.url);
    await page.waitForFunction(() => window.__KORVEL__ !== undefined);
    const shown = await page.evaluate(async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      return image.naturalWidth;
    }, probe(join(home.home, 'secret.png')));
    assert.equal(shown, 1, 'our own page still shows local images');

    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    const seen = await page.evaluate(async () => {
      const settle = (image) =>
        new Promise((resolve) => {
          if (image.complete) resolve();
          image.onload = image.onerror = () => resolve();
        });
      const images = [...document.images];
      await Promise.all(images.map(settle));
      return Object.fromEntries(images.map((image) => [image.id, image.naturalWidth]));
    });
    assert.deepEqual(seen, { present: 0, missing: 0 });
  } finally {
    await browser.close();
    other.close();
  }
});

test('a NUL in a location or a host is refused before anything is done with it', async () => {
  const socket = await pageOf(serve);
  try {
    const cut = join(home.home, 'x\u0000/y');
    const calls = [
      ['watch_dir', { pane: 'left', path: cut }],
      ['watch_repo', { pane: 'left', gitDir: cut }],
      ['git_status', { path: cut }],
      ['open_with_apps', { path: cut }],
      ['list_dir', { path: cut, sort, showHidden: false }],
      ['resolve_path', { input: 'x\u0000y', base: home.home }],
      ['remote_connect', { url: 'sftp://127.0.0.1\u0000evil:1/' }],
      ['remote_disconnect', { url: 'sftp://127.0.0.1\u0000evil:1/' }],
      ['mount_url', { url: 'smb://127.0.0.1\u0000evil/share' }],
    ];
    for (const [cmd, args] of calls) {
      const answer = await socket.call(cmd, args);
      assert.equal(answer.err?.code, 'other', `${cmd}: ${JSON.stringify(answer)}`);
      assert.match(answer.err.message, /unexpected NUL byte/, cmd);
    }
    // A host that holds any other control character is no server location.
    const tab = await socket.call('remote_connect', { url: 'sftp://127.0.0.1\tevil/' });
    assert.equal(tab.err?.message, '\u201csftp://127.0.0.1\tevil/\u201d is not a server location');
  } finally {
    socket.close();
  }
});

// A raw WebSocket page that sends and never reads: its side of the connection stays full.
function silentPage(served) {
  return new Promise((resolve, reject) => {
    const socket = connect(served.port, '127.0.0.1', () => {
      socket.write(
        [
          `GET /bridge?window=settings&token=${served.token} HTTP/1.1`,
          `Host: 127.0.0.1:${served.port}`,
          `Origin: http://127.0.0.1:${served.port}`,
          'Connection: Upgrade',
          'Upgrade: websocket',
          'Sec-WebSocket-Version: 13',
          `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}`,
          '',
          '',
        ].join('\r\n'),
      );
    });
    let head = '';
    const onData = (chunk) => {
      head += chunk.toString('latin1');
      if (!head.includes('\r\n\r\n')) return;
      socket.off('data', onData);
      socket.pause();
      if (!head.startsWith('HTTP/1.1 101')) return reject(new Error(head));
      resolve(socket);
    };
    socket.on('data', onData);
    socket.on('error', () => {});
  });
}

function frame(text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  const header =
    payload.length < 126
      ? Buffer.from([0x81, 0x80 | payload.length])
      : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 255]);
  return Buffer.concat([header, mask, Buffer.from(payload.map((byte, index) => byte ^ mask[index % 4]))]);
}

test('a page that never reads is cut off once what waits for it passes the bound, and the others go on', async () => {
  const folder = join(home.home, 'wide');
  mkdirSync(folder);
  // Some 200 bytes an entry: a listing of about 1.3 MB.
  for (let index = 0; index < 6000; index++) writeFileSync(join(folder, `entry-${String(index).padStart(5, '0')}.dat`), '');
  const silent = await silentPage(serve);
  let closed = false;
  silent.on('close', () => (closed = true));
  const request = (id) => frame(JSON.stringify({ id, cmd: 'list_dir', args: { path: folder, sort, showHidden: false } }));
  for (let id = 1; id <= 400 && !closed; id++) {
    silent.write(request(id));
    if (id % 20 === 0) await delay(0);
  }
  await until(() => /left \d+ MB unread; its connection was closed/.test(serve.stderr()), 'the cut-off line');
  assert.equal(serve.stderr().match(/left \d+ MB unread/g).length, 1);
  silent.resume();
  await until(() => closed, 'the silent page to be closed');

  const reading = await pageOf(serve);
  try {
    const listed = await reading.call('list_dir', { path: home.home, sort, showHidden: false });
    assert.ok(listed.ok, JSON.stringify(listed).slice(0, 200));
  } finally {
    reading.close();
  }
});

// Starts korvel --serve as a desktop session would run it, allowed 1,024 descriptors.
async function serveWithLowLimit(env) {
  const child = spawnGroup('/usr/bin/prlimit', ['--nofile=1024:1024', korvelBinary(), '--serve', '--port', '0'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const { line } = await firstLine(child, 'korvel --serve');
  const match = /^Korvel is serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+))$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return { url: match[1], port: Number(match[2]), token: match[3], child };
}

function waitForEvent(socket, name, id) {
  return socket.next((message) => message.event === name && message.payload?.id === id);
}

test('thousands of idle connections leave a page and its copy working under a limit of 1,024 descriptors', { skip: !existsSync('/usr/bin/prlimit') && 'prlimit is missing' }, async () => {
  const own = makeTempHome();
  const served = await serveWithLowLimit(own.env);
  const idle = [];
  try {
    const page = await pageOf(served);
    mkdirSync(join(own.home, 'from'));
    mkdirSync(join(own.home, 'to'));
    for (let index = 0; index < 50; index++) writeFileSync(join(own.home, 'from', `f${index}`), `file ${index}`);
    await page.call('plugin:event|listen', { event: 'job-finished' });

    let opened = 0;
    let ended = 0;
    const count = 3000;
    for (let index = 0; index < count; index++) {
      const socket = connect(served.port, '127.0.0.1', () => opened++);
      socket.on('error', () => {});
      socket.on('close', () => ended++);
      idle.push(socket);
    }
    await until(() => opened + ended >= count, 'the idle connections to be made');
    // All but the few the cap keeps waiting have been closed, oldest first.
    await until(() => ended >= count - 256, `idle connections to be pushed out (${ended} so far)`);

    const listed = await page.call('list_dir', { path: join(own.home, 'from'), sort, showHidden: false });
    assert.equal(listed.ok?.entries?.length, 50, JSON.stringify(listed).slice(0, 300));
    const started = await page.call('start_job', {
      spec: { kind: 'copy', sources: [join(own.home, 'from')], destination: join(own.home, 'to') },
    });
    const finished = (await waitForEvent(page, 'job-finished', started.ok)).payload;
    assert.equal(finished.status, 'done', JSON.stringify(finished).slice(0, 300));
    assert.deepEqual(finished.outcome.errors, []);
    assert.equal(readdirSync(join(own.home, 'to', 'from')).length, 50);
    // A new connection of the page is still served.
    assert.equal((await get(served, '/page/korvel.js')).status, 200);
    page.close();
  } finally {
    for (const socket of idle) socket.destroy();
    await stopProcess(served.child, 'korvel --serve');
    own.cleanup();
  }
});

test('local files whose open blocks hold up no file of another disk, page or request', async (t) => {
  if (disksUnavailable) return t.skip(disksUnavailable);
  const stuck = join(home.home, 'held', 'stuck.png');
  writeFileSync(stuck, png);
  writeFileSync(join(home.home, 'free.png'), png);
  const held = await gate(stuck);
  if (held.why) {
    await held.stop();
    t.skip(`fanotify is unavailable: ${held.why}`);
    return;
  }
  const page = await pageOf(serve);
  try {
    const local = (path) => `/local?path=${encodeURIComponent(path)}`;
    // A read thread that has served a file before takes the next one as readily as a new thread.
    assert.equal((await get(serve, local(join(home.home, 'free.png')))).status, 200);
    // Twice the reads that a disk runs at once: four are held in the kernel, and the others wait
    // for them, holding no thread.
    let settled = 0;
    const blocked = Array.from({ length: 8 }, () => get(serve, local(stuck)).finally(() => settled++));
    await until(() => held.held() >= 4, 'four opens to be held');
    const free = await get(serve, local(join(home.home, 'free.png')));
    assert.equal(free.status, 200);
    assert.deepEqual(free.body, png);
    const listed = await page.call('list_dir', { path: home.home, sort, showHidden: false });
    assert.ok(listed.ok, JSON.stringify(listed).slice(0, 200));
    assert.equal((await get(serve, '/page/korvel.js')).status, 200);
    assert.equal(settled, 0, 'a held read was answered');
    held.release();
    for (const answer of await Promise.all(blocked)) {
      assert.equal(answer.status, 200);
      assert.deepEqual(answer.body, png);
    }
  } finally {
    page.close();
    await held.stop();
  }
});

// One GET through `agent`, answering the status and whether the body came whole.
function getThrough(served, agent, path) {
  return new Promise((resolve, reject) => {
    const outgoing = request({ host: '127.0.0.1', port: served.port, path, agent, headers: { cookie: cookieOf(served) } }, (response) => {
      let bytes = 0;
      response.on('data', (chunk) => (bytes += chunk.length));
      response.on('end', () => resolve({ status: response.statusCode, whole: bytes === Number(response.headers['content-length']) }));
      response.on('aborted', () => resolve({ status: response.statusCode, whole: false }));
      response.on('error', () => resolve({ status: response.statusCode, whole: false }));
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

test('a local file whose open or read hangs gives its connection back to the browser', { timeout: 60000 }, async (t) => {
  const opened = join(home.home, 'opens-forever.png');
  const read = join(home.home, 'reads-forever.bin');
  writeFileSync(opened, png);
  writeFileSync(read, randomBytes(1024 * 1024));
  writeFileSync(join(home.home, 'fine.png'), png);
  const openHeld = await gate(opened);
  const readHeld = await gate(read, 'read');
  try {
    for (const held of [openHeld, readHeld]) if (held.why) return t.skip(`fanotify is unavailable: ${held.why}`);
    const local = (path) => `/local?path=${encodeURIComponent(path)}`;
    // One connection each, as a browser that has no other left: what follows on it is served only
    // once the hung answer has ended.
    const agents = [0, 1].map(() => new Agent({ keepAlive: true, maxSockets: 1 }));
    const [notBegun, cut] = await Promise.all([
      getThrough(serve, agents[0], local(opened)),
      getThrough(serve, agents[1], local(read)),
    ]);
    // Nothing was sent of the first: the browser hears that the file did not answer. The second's
    // length was promised, and its connection ends short of it.
    assert.deepEqual(notBegun, { status: 504, whole: true });
    assert.deepEqual(cut, { status: 200, whole: false });
    for (const agent of agents) assert.deepEqual(await getThrough(serve, agent, local(join(home.home, 'fine.png'))), { status: 200, whole: true });
    assert.ok(openHeld.held() >= 1 && readHeld.held() >= 1);
    for (const agent of agents) agent.destroy();
  } finally {
    await openHeld.stop();
    await readHeld.stop();
  }
});

// Copies a folder holding a 4 MiB file into `folder` with korvel; once the folder's part is there
// (the file's read held by the gate), kills korvel, starts it again on the same home and answers
// whether the part went. (A file on its own is written unnamed and leaves nothing to clear.)
async function killMidCopy(own, folder) {
  const source = join(own.home, 'tree');
  mkdirSync(source);
  const file = join(source, 'big.bin');
  writeFileSync(file, randomBytes(4 * 1024 * 1024));
  const held = await gate(file, 'read');
  if (held.why) {
    await held.stop();
    return { why: held.why };
  }
  const first = await startServe(own.env);
  try {
    const page = await pageOf(first);
    const started = await page.call('start_job', { spec: { kind: 'copy', sources: [source], destination: folder } });
    assert.ok(started.ok, JSON.stringify(started));
    const parts = () => readdirSync(folder).filter((name) => name.startsWith('.korvel-part-'));
    await until(() => parts().length === 1 && held.held() > 0, 'the part to be written');
    process.kill(-first.child.pid, 'SIGKILL');
    await new Promise((resolve) => (first.child.exitCode !== null || first.child.signalCode ? resolve() : first.child.on('exit', resolve)));
  } finally {
    await held.stop();
  }
  const second = await startServe(own.env);
  try {
    await until(() => readdirSync(folder).length === 0, 'the part to be cleared at the next start');
  } finally {
    await second.stop();
  }
  return {};
}

test('a copy into a folder whose name holds a newline, killed, leaves no part after the next start', async (t) => {
  const own = makeTempHome();
  try {
    const folder = join(own.home, 'two\nlines');
    mkdirSync(folder);
    const result = await killMidCopy(own, folder);
    if (result.why) t.skip(`fanotify is unavailable: ${result.why}`);
  } finally {
    own.cleanup();
  }
});

test('the page\'s connection is written without waiting for acknowledgements', async (t) => {
  if (process.getuid() !== 0) return t.skip('reading the socket option of another process needs root');
  // With Nagle's algorithm an event written right after an answer waits for the page's delayed
  // acknowledgement of the answer: tens of milliseconds after every request.
  const opened = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, {
    Origin: `http://127.0.0.1:${serve.port}`,
  });
  assert.equal(opened.status, 101);
  try {
    const helper = join(repoRoot, 'tests', 'support', 'peer_nodelay.py');
    const set = execFileSync('python3', [helper, String(serve.child.pid), String(opened.localPort), String(serve.port)], { encoding: 'utf8' });
    assert.equal(set.trim(), '1');
  } finally {
    opened.socket.close();
  }
});
