// The serve host over plain HTTP and its bridge WebSocket: the printed address, the token, the
// Host and Origin checks, admission, events between windows, the local-file route, the libraries it
// loads and the signals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync, readFileSync, utimesSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile, startServe } from './harness.mjs';
import { openBridge } from './bridge_socket.mjs';

let home;
let serve;
serveForFile((started) => ({ home, serve } = started), { browser: false });

const origin = () => `http://127.0.0.1:${serve.port}`;
const bridgePath = (window, token = serve.token) => `/bridge?window=${window}${token ? `&token=${token}` : ''}`;

async function get(path, headers = {}) {
  const response = await fetch(`${origin()}${path}`, { headers, redirect: 'manual' });
  return { status: response.status, headers: response.headers, body: await response.text() };
}

test('pages need the token, then the cookie it sets', async () => {
  const first = await get(`/?token=${serve.token}`);
  assert.equal(first.status, 200);
  assert.match(first.body, /<script src="\/page\/korvel\.js"><\/script>/);
  assert.equal(
    first.headers.get('content-security-policy'),
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:; media-src 'self' asset: http://asset.localhost; frame-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost; frame-ancestors 'none'",
  );
  assert.equal(first.headers.get('x-frame-options'), 'DENY');
  const cookie = first.headers.get('set-cookie').split(';')[0];
  assert.equal(cookie, `korvel_token_${serve.port}=${serve.token}`);

  assert.equal((await get('/page/korvel.js', { cookie })).status, 200);
  assert.equal((await get('/page/korvel.js')).status, 403);
  assert.equal((await get('/?token=wrong')).status, 403);
  assert.equal((await get('/no-such-file', { cookie })).status, 404);
});

test('a request for another host name is refused', async () => {
  const refused = await new Promise((resolve, reject) => {
    import('node:http').then(({ request }) => {
      const outgoing = request(
        { host: '127.0.0.1', port: serve.port, path: `/?token=${serve.token}`, headers: { Host: `evil.example:${serve.port}` } },
        (response) => {
          response.resume();
          resolve(response.statusCode);
        },
      );
      outgoing.on('error', reject);
      outgoing.end();
    });
  });
  assert.equal(refused, 403);
});

// A page of `window`, once the server has let go of the same label from an earlier test: a label
// still held is refused with 409 until the server has seen its socket close.
async function openPage(window) {
  for (let attempt = 0; attempt < 50; attempt++) {
    const opened = await openBridge(serve.port, bridgePath(window), { Origin: origin() });
    if (opened.status !== 409) return opened.socket;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the ${window} label stayed taken`);
}

test('a WebSocket without the token or from another origin is refused', async () => {
  assert.equal((await openBridge(serve.port, bridgePath('main', null), { Origin: origin() })).status, 403);
  assert.equal((await openBridge(serve.port, bridgePath('main'), { Origin: 'http://evil.example' })).status, 403);
  assert.equal((await openBridge(serve.port, bridgePath('main'), { Origin: 'http://localhost:1' })).status, 403);
  assert.equal((await openBridge(serve.port, bridgePath('main'), {})).status, 403);
  const withCookie = await openBridge(serve.port, bridgePath('settings', null), {
    Origin: origin(),
    Cookie: `korvel_token_${serve.port}=${serve.token}`,
  });
  assert.equal(withCookie.status, 101);
  withCookie.socket.close();
});

test('the bridge admits, refuses and routes as the access list says', async () => {
  const socket = await openPage('main');
  try {
    assert.deepEqual(await socket.call('Open_settings'), { id: 1, err: 'Command Open_settings not found' });
    assert.deepEqual(await socket.call('plugin:dialog|save', {}), {
      id: 2,
      err: 'Command plugin:dialog|save not allowed by ACL',
    });
    assert.deepEqual(await socket.call('plugin:window|close ', {}), {
      id: 3,
      err: 'Command plugin:window|close  not allowed by ACL',
    });
    assert.deepEqual(await socket.call('plugin:tray|new', {}), { id: 4, err: 'plugin tray not found' });
    assert.deepEqual(await socket.call('plugin:app|version'), { id: 5, ok: '0.1.1' });
    assert.deepEqual(await socket.call('plugin:updater|download_and_install'), {
      id: 6,
      err: 'There is no update to install',
    });
  } finally {
    socket.close();
  }
});

test('list_dir answers a temporary folder over the WebSocket', async () => {
  const folder = join(home.root, 'listing');
  mkdirSync(join(folder, 'Sub'), { recursive: true });
  writeFileSync(join(folder, 'b.TXT'), 'hello');
  writeFileSync(join(folder, '.hidden'), '');
  // Half a second is exact in the seconds that utimes takes.
  const when = new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 500));
  utimesSync(join(folder, 'b.TXT'), when, when);
  utimesSync(join(folder, 'Sub'), when, when);
  const created = (path) => {
    const birth = statSync(path, { bigint: true }).birthtimeNs;
    return birth > 0n ? Number(birth / 1000000n) : null;
  };
  const entry = (name, kind, size, extension) => ({
    name,
    path: join(folder, name),
    kind,
    size,
    modified: when.getTime(),
    created: created(join(folder, name)),
    hidden: false,
    symlink: false,
    readonly: false,
    extension,
  });
  const segments = [{ name: '/', path: '/' }];
  for (const part of folder.split('/').filter(Boolean)) {
    const last = segments[segments.length - 1].path;
    segments.push({ name: part, path: last === '/' ? `/${part}` : `${last}/${part}` });
  }

  const socket = await openPage('main');
  try {
    const answer = await socket.call('list_dir', {
      path: folder,
      sort: { key: 'name', descending: false, foldersFirst: true },
      showHidden: false,
    });
    assert.deepEqual(answer, {
      id: 1,
      ok: {
        path: folder,
        parent: home.root,
        segments,
        entries: [entry('Sub', 'dir', 0, ''), entry('b.TXT', 'file', 5, 'txt')],
        hiddenCount: 1,
      },
    });
    assert.deepEqual(await socket.call('List_dir', { path: folder }), { id: 2, err: 'Command List_dir not found' });
  } finally {
    socket.close();
  }
});

test('events reach the other window, and the settings window opens once', async () => {
  const main = await openPage('main');
  const settings = await openPage('settings');
  try {
    assert.equal((await openBridge(serve.port, bridgePath('settings'), { Origin: origin() })).status, 409);
    const listened = await settings.call('plugin:event|listen', { event: 'settings-tab' });
    assert.equal(typeof listened.ok, 'number');
    await main.call('plugin:event|listen', { event: 'prefs-changed' });

    // With the settings window open, the command switches its tab instead of opening another.
    assert.equal((await main.call('open_settings', { tab: 'keyboard' })).ok, null);
    assert.deepEqual(await settings.next((message) => 'event' in message), { event: 'settings-tab', payload: 'keyboard' });
    assert.deepEqual(await settings.next((message) => 'shell' in message), { shell: 'focus' });

    await settings.call('plugin:event|emit', { event: 'prefs-changed' });
    assert.deepEqual(await main.next((message) => 'event' in message), { event: 'prefs-changed', payload: null });
  } finally {
    settings.close();
  }
  try {
    // Once the server has seen the settings page go, the command asks the main page to open it.
    // How soon it sees the close is the server's business: ask again until it does.
    const opened = main.next((message) => message.shell === 'open-window');
    for (let attempt = 0; attempt < 40; attempt++) {
      await main.call('open_settings', { tab: 'updates' });
      if (await Promise.race([opened, new Promise((resolve) => setTimeout(() => resolve(null), 200))])) break;
    }
    assert.deepEqual(await opened, {
      shell: 'open-window',
      label: 'settings',
      url: '/index.html?window=settings#settings/updates',
      title: 'Settings',
      width: 720,
      height: 560,
    });
  } finally {
    main.close();
  }
});

test('local files are served sandboxed behind the token', async () => {
  const folder = join(home.home, '.hidden');
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'note.txt');
  writeFileSync(file, 'hello');
  const cookie = `korvel_token_${serve.port}=${serve.token}`;
  const path = `/local?path=${encodeURIComponent(file)}`;
  const served = await get(path, { cookie });
  assert.equal(served.status, 200);
  assert.equal(served.body, 'hello');
  assert.equal(served.headers.get('content-security-policy'), "sandbox; frame-ancestors 'self'");
  assert.equal(served.headers.get('x-frame-options'), 'SAMEORIGIN');
  assert.equal((await get(path)).status, 403);
  assert.equal((await get(`/local?path=${encodeURIComponent(folder)}`, { cookie })).status, 404);
  assert.equal((await get('/local?path=relative.txt', { cookie })).status, 400);
});

// The desktop window's libraries take most of a start to load, before any of the program's code
// runs (so before it can hold a signal): the serve host, here after the pages and requests above,
// never has them.
test('the serve host loads none of the desktop window’s libraries', () => {
  const maps = readFileSync(`/proc/${serve.child.pid}/maps`, 'utf8');
  for (const library of ['libwebkit2gtk-4.1.so', 'libjavascriptcoregtk-4.1.so', 'libgtk-3.so', 'libEGL.so', 'korvel-module']) {
    assert.ok(!maps.includes(library), library);
  }
});

test('SIGINT ends the serve host', async () => {
  const other = await startServe(home.env);
  const code = await new Promise((resolve) => {
    other.child.once('exit', (exitCode) => resolve(exitCode));
    other.child.kill('SIGINT');
  });
  assert.equal(code, 0);
});
