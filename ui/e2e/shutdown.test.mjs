// `korvel --serve` ends promptly on SIGTERM whatever it holds: a connected server, a log-in
// waiting for its question, an open terminal and a job waiting for a conflict answer. It exits
// with status 0 and leaves no process behind (the terminal's shell included).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, hookTimeout, makeTempHome, processesWith, startServe, startSshd } from './harness.mjs';
import { openBridge } from './bridge_socket.mjs';

const skip = canRunSshd() ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';
// Far above the couple of seconds it takes, so that it holds on a loaded machine too.
const exitBound = 10000;

let home;
let serve;
let sshd;

before(async () => {
  if (skip) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'));
  mkdirSync(join(home.home, '.ssh'), { recursive: true, mode: 0o700 });
  copyFileSync(sshd.identity, join(home.home, '.ssh', 'id_ed25519'));
  chmodSync(join(home.home, '.ssh', 'id_ed25519'), 0o600);
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), '');
  writeFileSync(join(home.root, 'from-server.txt'), 'from the server\n');
  writeFileSync(join(home.home, 'from-server.txt'), 'local\n');
  serve = await startServe({ ...home.env, USER: 'root' });
}, { timeout: hookTimeout });

after(async () => {
  try {
    await serve?.stop();
    await sshd?.stop();
  } finally {
    home?.cleanup();
  }
}, { timeout: hookTimeout });

test('SIGTERM ends korvel within seconds with a server, a log-in, a terminal and a job', { skip }, async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  const server = `sftp://root@127.0.0.1:${sshd.port}`;
  for (const event of ['remote-prompt', 'job-conflict'])
    await socket.call('plugin:event|listen', { event });

  const connecting = socket.call('remote_connect', { url: server });
  const trust = await socket.next((message) => message.event === 'remote-prompt');
  await socket.call('remote_answer', { id: trust.payload.id, answer: { accept: true } });
  assert.equal(typeof (await connecting).ok, 'string');

  // A second server text for the same sshd: its log-in waits on the trust question, unanswered.
  socket.call('remote_connect', { url: `sftp://root@localhost:${sshd.port}` }).catch(() => {});
  await socket.next((message) => message.event === 'remote-prompt' && message.payload.host.startsWith('localhost'));

  const opened = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: 3 } });
  assert.equal(typeof opened.ok, 'number', JSON.stringify(opened));
  await socket.call('term_write', { id: opened.ok, data: 'echo ready-$((40+2))\r' });
  for (let output = ''; !output.includes('ready-42');) {
    const { message } = await socket.next((incoming) => incoming.channel === 3);
    if (message.kind === 'output') output += message.data;
  }
  const shells = processesWith(serve.marker).filter(({ pid }) => pid !== serve.child.pid);
  assert.ok(shells.length > 0, 'the terminal\'s shell carries the marker');

  const job = await socket.call('start_job', {
    spec: { kind: 'copy', sources: [`${server}${home.root}/from-server.txt`], destination: home.home, conflict: 'ask' },
  });
  assert.equal(typeof job.ok, 'number', JSON.stringify(job));
  await socket.next((message) => message.event === 'job-conflict' && message.payload?.id === job.ok);

  const exited = new Promise((resolveExit) => serve.child.once('exit', (code, signal) => resolveExit({ code, signal })));
  const sent = Date.now();
  serve.child.kill('SIGTERM');
  const ended = await Promise.race([exited, new Promise((resolveLate) => setTimeout(() => resolveLate(null), exitBound))]);
  socket.close();
  assert.notEqual(ended, null, `korvel was still running ${exitBound / 1000} s after SIGTERM`);
  assert.deepEqual(ended, { code: 0, signal: null }, serve.stderr());
  assert.ok(Date.now() - sent < exitBound);
  // Nothing korvel started outlives it: its shells were ended and waited for before it exited.
  assert.deepEqual(processesWith(serve.marker), []);
  // The job ended as cancelled, before it wrote anything.
  assert.equal(readFileSync(join(home.home, 'from-server.txt'), 'utf8'), 'local\n');
});
