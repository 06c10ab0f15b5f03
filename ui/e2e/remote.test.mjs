// Connecting, browsing, reading, fetching and disconnecting a real sshd through `korvel --serve`:
// an agent key logs in, and the unknown host key is trusted through a "remote-prompt" question.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempHome, startServe } from './harness.mjs';
import { openBridge } from './bridge_socket.mjs';

const canRun = process.getuid?.() === 0 && existsSync('/usr/sbin/sshd');
const skip = canRun ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';

let home;
let serve;
let sshd;
let agent;
let port;
let folder;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port: chosen } = server.address();
      server.close(() => resolve(chosen));
    });
    server.on('error', reject);
  });
}

async function waitForPort(chosen) {
  const { connect } = await import('node:net');
  for (let i = 0; i < 500; i++) {
    const open = await new Promise((resolve) => {
      const socket = connect(chosen, '127.0.0.1', () => {
        socket.destroy();
        resolve(true);
      });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('sshd did not start');
}

before(async () => {
  if (!canRun) return;
  home = makeTempHome();
  const dir = join(home.root, 'sshd');
  mkdirSync(dir);
  mkdirSync('/run/sshd', { recursive: true });
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(dir, 'host_key')]);
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(dir, 'client_key')]);
  writeFileSync(join(dir, 'authorized_keys'), readFileSync(join(dir, 'client_key.pub')));
  port = await freePort();
  writeFileSync(
    join(dir, 'sshd_config'),
    [
      `ListenAddress 127.0.0.1:${port}`,
      `HostKey ${join(dir, 'host_key')}`,
      `PidFile ${join(dir, 'sshd.pid')}`,
      `AuthorizedKeysFile ${join(dir, 'authorized_keys')}`,
      'StrictModes no',
      'PermitRootLogin yes',
      'UsePAM no',
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'Subsystem sftp internal-sftp',
      '',
    ].join('\n'),
  );
  sshd = spawn('/usr/sbin/sshd', ['-D', '-f', join(dir, 'sshd_config'), '-E', join(dir, 'sshd.log')], { stdio: 'ignore' });
  const socket = join(dir, 'agent.sock');
  agent = spawn('ssh-agent', ['-D', '-a', socket], { stdio: 'ignore' });
  for (let i = 0; i < 500 && !existsSync(socket); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  execFileSync('ssh-add', ['-q', join(dir, 'client_key')], { env: { ...process.env, SSH_AUTH_SOCK: socket } });
  await waitForPort(port);

  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), '');
  folder = mkdtempSync(join(home.root, 'served-'));
  writeFileSync(join(folder, 'b.txt'), 'bravo\n');
  writeFileSync(join(folder, 'a.txt'), 'alpha\n');
  mkdirSync(join(folder, 'c'));
  chmodSync(folder, 0o755);
  serve = await startServe({ ...home.env, SSH_AUTH_SOCK: socket, USER: 'root' });
});

after(async () => {
  await serve?.stop();
  sshd?.kill('SIGTERM');
  agent?.kill('SIGTERM');
  home?.cleanup();
});

test('a server is connected, browsed, read, fetched and disconnected over the bridge', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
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
