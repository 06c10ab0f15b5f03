// Copy jobs from a real sshd to a local folder through `korvel --serve`: a conflict is asked with
// "job-conflict", answered over the bridge, and a job stopped while it asks ends cancelled.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, hookTimeout, makeTempHome, startServe, startSshd } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

const skip = canRunSshd() ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';

let home;
let serve;
let sshd;
let served;
let local;

before(async () => {
  if (skip) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'));
  // The server's one key is the user's default key; known_hosts starts empty, so Korvel asks.
  mkdirSync(join(home.home, '.ssh'), { recursive: true, mode: 0o700 });
  copyFileSync(sshd.identity, join(home.home, '.ssh', 'id_ed25519'));
  chmodSync(join(home.home, '.ssh', 'id_ed25519'), 0o600);
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), '');
  served = mkdtempSync(join(home.root, 'served-'));
  chmodSync(served, 0o755);
  writeFileSync(join(served, 'a.txt'), 'from the server\n');
  writeFileSync(join(served, 'b.txt'), 'bravo\n');
  local = join(home.home, 'Downloads');
  mkdirSync(local, { recursive: true });
  writeFileSync(join(local, 'a.txt'), 'local\n');
  writeFileSync(join(local, 'b.txt'), 'local b\n');
  serve = await startServe({ ...home.env, USER: 'root' });
}, { timeout: hookTimeout });

after(async () => {
  await serve?.stop();
  await sshd?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

test('a copy from a server asks about a conflict, and a stop while it asks cancels it', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  const server = `sftp://root@127.0.0.1:${sshd.port}`;
  const jobEvent = (name, id) => socket.next((message) => message.event === name && message.payload?.id === id);
  try {
    for (const event of ['remote-prompt', 'job-started', 'job-conflict', 'job-finished'])
      await socket.call('plugin:event|listen', { event });
    // The first connection trusts the server's key; the job then uses that session.
    const connecting = socket.call('remote_connect', { url: server });
    const prompt = await socket.next((message) => message.event === 'remote-prompt');
    await socket.call('remote_answer', { id: prompt.payload.id, answer: { accept: true } });
    assert.equal(typeof (await connecting).ok, 'string');

    const source = `${server}${served}/a.txt`;
    const started = await socket.call('start_job', {
      spec: { kind: 'copy', sources: [source], destination: local, conflict: 'ask' },
    });
    assert.equal(typeof started.ok, 'number', JSON.stringify(started));
    const conflict = await jobEvent('job-conflict', started.ok);
    assert.equal(conflict.payload.conflict.source.path, source);
    assert.equal(conflict.payload.conflict.target.path, join(local, 'a.txt'));
    await socket.call('answer_conflict', { id: started.ok, decision: { resolution: 'keepBoth' } });
    const finished = await jobEvent('job-finished', started.ok);
    assert.equal(finished.payload.status, 'done');
    assert.deepEqual(finished.payload.outcome.created, [join(local, 'a 2.txt')]);
    assert.equal(readFileSync(join(local, 'a 2.txt'), 'utf8'), 'from the server\n');
    assert.equal(readFileSync(join(local, 'a.txt'), 'utf8'), 'local\n');

    const moving = await socket.call('start_job', {
      spec: { kind: 'move', sources: [`${server}${served}/b.txt`], destination: local, conflict: 'ask' },
    });
    await jobEvent('job-conflict', moving.ok);
    await socket.call('cancel_job', { id: moving.ok });
    assert.equal((await jobEvent('job-finished', moving.ok)).payload.status, 'cancelled');
    assert.equal(readFileSync(join(served, 'b.txt'), 'utf8'), 'bravo\n');
  } finally {
    socket.close();
  }
});

// The server is this machine, so the local folders are its folders too, under other locations. A
// move onto itself through it, either way and with Replace, keeps every item and loses nothing.
test('a move onto itself through a server that is this machine keeps the items, both ways', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  const server = `sftp://root@127.0.0.1:${sshd.port}`;
  try {
    for (const event of ['remote-prompt', 'job-finished']) await socket.call('plugin:event|listen', { event });
    // Trusts the server's key when this test runs on its own; otherwise the session is there.
    const connecting = socket.call('remote_connect', { url: server });
    const first = await Promise.race([
      connecting.then(() => null),
      socket.next((message) => message.event === 'remote-prompt'),
    ]);
    if (first) await socket.call('remote_answer', { id: first.payload.id, answer: { accept: true } });
    assert.equal(typeof (await connecting).ok, 'string');

    const own = mkdtempSync(join(home.root, 'own-'));
    writeFileSync(join(own, 'a.txt'), 'precious\n');
    mkdirSync(join(own, 'docs', 'sub'), { recursive: true });
    writeFileSync(join(own, 'docs', 'x.txt'), 'x\n');
    writeFileSync(join(own, 'docs', 'sub', 'y.txt'), 'y\n');
    for (const spec of [
      { sources: [join(own, 'a.txt'), join(own, 'docs')], destination: `${server}${own}` },
      { sources: [`${server}${own}/a.txt`, `${server}${own}/docs`], destination: own },
    ]) {
      const started = await socket.call('start_job', { spec: { kind: 'move', ...spec, conflict: 'replace' } });
      assert.equal(typeof started.ok, 'number', JSON.stringify(started));
      const finished = await socket.next((message) => message.event === 'job-finished' && message.payload?.id === started.ok);
      assert.equal(finished.payload.status, 'done', JSON.stringify(finished.payload));
      assert.deepEqual(finished.payload.outcome.errors, []);
      assert.deepEqual(finished.payload.outcome.created, []);
      assert.deepEqual(finished.payload.outcome.replaced, []);
      assert.deepEqual(finished.payload.outcome.replacedRemoved, []);
      assert.equal(readFileSync(join(own, 'a.txt'), 'utf8'), 'precious\n');
      assert.equal(readFileSync(join(own, 'docs', 'x.txt'), 'utf8'), 'x\n');
      assert.equal(readFileSync(join(own, 'docs', 'sub', 'y.txt'), 'utf8'), 'y\n');
      assert.deepEqual(readdirSync(own).sort(), ['a.txt', 'docs']);
    }
  } finally {
    socket.close();
  }
});
