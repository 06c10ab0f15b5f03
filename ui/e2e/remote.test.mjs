// Connecting, browsing, reading, fetching and disconnecting a real sshd through `korvel --serve`:
// an agent key logs in, and the unknown host key is trusted through a "remote-prompt" question.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, hookTimeout, makeTempHome, startAgent, startServe, startSshd } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

const canRun = canRunSshd();
const skip = canRun ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';

let home;
let serve;
let sshd;
let agent;
let port;
let folder;

before(async () => {
  if (!canRun) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'));
  port = sshd.port;
  agent = await startAgent(join(home.root, 'agent'), sshd.identity);

  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), '');
  folder = mkdtempSync(join(home.root, 'served-'));
  writeFileSync(join(folder, 'b.txt'), 'bravo\n');
  writeFileSync(join(folder, 'a.txt'), 'alpha\n');
  mkdirSync(join(folder, 'c'));
  chmodSync(folder, 0o755);
  serve = await startServe({ ...home.env, SSH_AUTH_SOCK: agent.socket, USER: 'root' });
}, { timeout: hookTimeout });

after(async () => {
  await serve?.stop();
  await sshd?.stop();
  await agent?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

test('a server is connected, browsed, read, fetched and disconnected over the bridge', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  const server = `sftp://root@127.0.0.1:${port}`;
  const event = (name) => socket.next((message) => message.event === name);
  try {
    await socket.call('plugin:event|listen', { event: 'remote-prompt' });
    await socket.call('plugin:event|listen', { event: 'servers-changed' });

    const connecting = socket.call('remote_connect', { url: server });
    const prompt = await event('remote-prompt');
    assert.equal(prompt.payload.kind, 'trustHost');
    assert.deepEqual((await socket.call('remote_answer', { id: prompt.payload.id, answer: { accept: true } })).ok, null);
    assert.equal((await connecting).ok, `${server}/root`);
    assert.deepEqual((await event('servers-changed')).payload, [server]);

    const location = `${server}${folder}`;
    const listed = await socket.call('list_dir', {
      path: location,
      sort: { key: 'name', descending: false, foldersFirst: false },
      showHidden: false,
    });
    assert.deepEqual(
      listed.ok.entries.map((entry) => entry.name),
      ['a.txt', 'b.txt', 'c'],
    );

    const read = await socket.call('read_text', { path: `${location}/b.txt`, maxBytes: 1000 });
    assert.deepEqual(read.ok, { text: 'bravo\n', truncated: false, binary: false });

    const fetched = await socket.call('remote_fetch', { path: `${location}/a.txt` });
    assert.equal(typeof fetched.ok, 'string', JSON.stringify(fetched));
    assert.ok(fetched.ok.startsWith(join(home.env.XDG_CACHE_HOME, 'dev.korvel.files', 'remote')), fetched.ok);
    assert.deepEqual(readFileSync(fetched.ok), readFileSync(join(folder, 'a.txt')));

    assert.deepEqual((await socket.call('remote_disconnect', { url: server })).ok, null);
    assert.deepEqual((await event('servers-changed')).payload, []);

    const knownHosts = readFileSync(join(home.home, '.ssh', 'known_hosts'), 'utf8');
    assert.match(knownHosts, new RegExp(`^\\[127\\.0\\.0\\.1\\]:${port} ssh-ed25519 `, 'm'));

    // Trusted now: the next connection asks nothing (a question would hold the answer back, as
    // nobody answers it here).
    assert.equal((await socket.call('remote_connect', { url: `${server}/~/` })).ok, `${server}/root`);
    assert.deepEqual((await event('servers-changed')).payload, [server]);
  } finally {
    socket.close();
  }
});

test('a location naming no user uses the session of the user it logs in as, not a second one', { skip }, async () => {
  writeFileSync(join(home.home, '.ssh', 'config'), `Host box\n  HostName 127.0.0.1\n  Port ${port}\n  User root\n`);
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  const connected = async () => (await socket.call('remote_connected', {})).ok.filter((root) => root.includes('box')).sort();
  try {
    assert.equal((await socket.call('remote_connect', { url: 'sftp://box' })).ok, 'sftp://root@box/root');
    assert.deepEqual(await connected(), ['sftp://root@box']);
    const stat = await socket.call('stat', { path: `sftp://box${folder}` });
    assert.equal(stat.ok?.kind, 'dir', JSON.stringify(stat));
    assert.deepEqual(await connected(), ['sftp://root@box']);
  } finally {
    socket.close();
  }
});

test('listings past the requests a page may have started leave the trust question answerable', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  try {
    await socket.call('plugin:event|listen', { event: 'remote-prompt' });
    // A host name whose key is not known yet: every listing waits on the question.
    const location = `sftp://root@localhost:${port}${folder}`;
    const sort = { key: 'name', descending: false, foldersFirst: false };
    const listings = Array.from({ length: 40 }, () => socket.call('list_dir', { path: location, sort, showHidden: false }));
    const prompt = await socket.next((message) => message.event === 'remote-prompt');
    assert.equal(prompt.payload.kind, 'trustHost');
    assert.deepEqual((await socket.call('remote_answer', { id: prompt.payload.id, answer: { accept: true } })).ok, null);
    for (const listed of await Promise.all(listings)) {
      assert.deepEqual(listed.ok?.entries.map((entry) => entry.name), ['a.txt', 'b.txt', 'c'], JSON.stringify(listed).slice(0, 300));
    }
  } finally {
    socket.close();
  }
});
