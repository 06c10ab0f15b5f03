// A frozen network share and a shell that reads nothing, measured on the program you point it at:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/frozen_share_bench.mjs
// 1. Samba and GVfs on a session bus of their own (tests/support/test_smb_session.py), one share
//    mounted and its server stopped (SIGSTOP) while twelve calls into it wait, as many as GVfs's
//    FUSE daemon serves at once: how long `places` takes (goal: under 2 s), and how long another
//    server's share, mounted by `gio mount`, takes to reach a page as "volumes-changed" (goal: the
//    next poll of the volume watcher, 2 s, and `places` after it).
// 2. A shell busy with `sleep`, sent 40 writes of 16 KiB at once over one page's bridge: how long
//    a `stat` from that page waits (goal: under 2 s) and how many writes are refused.
//
// Release build of this code, a shared machine of 15 cores: places 1.50 / 1.50 / 1.51 / 1.50 /
// 1.50 s (the sizes' deadline, 1.5 s, waited for the frozen share); the other share mounted in
// 0.15 s, "volumes-changed" 1.99 s after the mount began (the watcher's next poll), listed by the
// places after it at 3.49 s; stat behind the writes 0.03 s, every write answered by 0.03 s, 24 of
// 40 refused. Before (the figures): places waited 184 s, until the server came back, and
// the volume watcher with it; the stat waited 27 s.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { firstLine, makeTempHome, repoRoot, spawnGroup, startServe, stopProcess } from '../ui/e2e/harness.mjs';
import { openBridge } from '../ui/e2e/bridge_socket.mjs';

const rounds = 5;
const home = makeTempHome();
const session = spawnGroup('/usr/bin/python3', [join(repoRoot, 'tests', 'support', 'test_smb_session.py'), join(home.root, 'smb')], {
  stdio: ['pipe', 'pipe', 'pipe'],
});
const smb = JSON.parse((await firstLine(session, 'test_smb_session.py')).line);
if (smb.error) throw new Error(smb.error);
const sessionEnv = { DBUS_SESSION_BUS_ADDRESS: smb.bus, XDG_RUNTIME_DIR: smb.runtime, GVFS_REMOTE_VOLUME_MONITOR_IGNORE: '1' };
const gio = (...args) => execFileSync('/usr/bin/gio', args, { env: { ...process.env, ...home.env, ...sessionEnv }, stdio: 'ignore', timeout: 30000 });
const shareFolder = (port) => `${smb.fuse}/smb-share:port=${port},server=127.0.0.1,share=guestshare`;
const serve = await startServe({ ...home.env, ...sessionEnv });
const opened = await openBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: `http://127.0.0.1:${serve.port}` });
const socket = opened.socket;
const seconds = (since) => ((performance.now() - since) / 1000).toFixed(2);
const readers = [];
try {
  gio('mount', '--anonymous', `smb://127.0.0.1:${smb.port}/guestshare`);
  const frozen = shareFolder(smb.port);
  for (let i = 0; i < 12; i++) {
    mkdirSync(join(smb.guest, `folder-${i}`), { recursive: true });
    statSync(join(frozen, `folder-${i}`));
  }
  process.kill(-smb.pids[0], 'SIGSTOP');
  for (let i = 0; i < 12; i++) readers.push(spawn('/usr/bin/stat', [join(frozen, `folder-${i}`, 'never-looked-up')], { stdio: 'ignore' }));
  const waiting = (reader) => {
    try {
      return readFileSync(`/proc/${reader.pid}/wchan`, 'utf8') === 'request_wait_answer';
    } catch {
      return false;
    }
  };
  while (!readers.every(waiting)) await new Promise((resolve) => setTimeout(resolve, 20));

  const times = [];
  for (let round = 0; round < rounds; round++) {
    const since = performance.now();
    const answer = await socket.call('places');
    if (!answer.ok) throw new Error(JSON.stringify(answer));
    times.push(seconds(since));
  }
  console.log(`places with a frozen share: ${times.join(' / ')} s`);

  await socket.call('plugin:event|listen', { event: 'volumes-changed' });
  const since = performance.now();
  gio('mount', '--anonymous', `smb://127.0.0.1:${smb.otherPort}/guestshare`);
  const mounted = seconds(since);
  await socket.next((message) => message.event === 'volumes-changed', 30000);
  const heard = seconds(since);
  const listed = await socket.call('places');
  const other = listed.ok.volumes.find((volume) => volume.path === shareFolder(smb.otherPort));
  console.log(`another share: mounted in ${mounted} s, volumes-changed after ${heard} s, places then ${seconds(since)} s, listed ${Boolean(other)}`);
} finally {
  process.kill(-smb.pids[0], 'SIGCONT');
  await Promise.all(readers.map((reader) => (reader.exitCode === null && reader.signalCode === null ? once(reader, 'exit') : null)));
}

const term = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: 1 } });
const id = term.ok;
await socket.call('term_write', { id, data: 'sleep 600\r' });
while ((await socket.call('term_info', { id })).ok.idle !== false);
const lines = `${'x'.repeat(63)}\n`.repeat(256);
const since = performance.now();
const writes = Array.from({ length: 40 }, () => socket.call('term_write', { id, data: lines }));
const stat = await socket.call('stat', { path: home.home });
const statTime = seconds(since);
const answers = await Promise.all(writes);
console.log(`stat behind 40 writes of 16 KiB: ${statTime} s (${stat.ok ? 'answered' : JSON.stringify(stat)}); writes all answered after ${seconds(since)} s, ${answers.filter((answer) => 'err' in answer).length} refused`);
await socket.call('term_close', { id });

socket.close();
await serve.stop();
await stopProcess(session, 'the Samba and GVfs session', { ask: () => session.stdin.end(), grace: 30000 });
home.cleanup();
