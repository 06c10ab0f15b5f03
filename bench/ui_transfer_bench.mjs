// Transfers started as the page starts them ("start_job" over the bridge of `korvel --serve`)
// against OpenSSH's `sftp -b` on the same files, both through the test sshd on 127.0.0.1. Prints
// each case's time, sftp's, the ratio of rates and the goal. Needs root (the test sshd). Run by
// hand after a release build:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/ui_transfer_bench.mjs
// KORVEL_BENCH_MB (500) sizes the large file, KORVEL_BENCH_FILES (2000) the tree of 4 KiB files,
// KORVEL_BENCH_RUNS (3) the runs of each case; the best run of each side is compared;
// KORVEL_BENCH_CASE (a part of a case's name) runs that case alone.
//
// Where the time went (release build, one quiet run, best of 2–3; sftp beside it):
//   before small files overlapped       500 MB down 1.38 s / 1.71 s (1.24 ×), up 1.42 / 2.03 (1.43 ×),
//                                       2,000 × 4 KiB down 2.11 / 2.00 (0.95 ×), up 3.52 / 1.47 (0.42 ×)
//   sixteen small files at a time       500 MB down 2.04 / 2.75 (1.35 ×), up 1.25 / 2.02 (1.62 ×),
//                                       2,000 × 4 KiB down 0.82 / 2.17 (2.65 ×), up 0.58 / 1.55 (2.69 ×)
// The large file was already at sftp's rate through the job path: the job thread's io_context,
// the throttled "job-progress" (about 12 events a second reach the page), the app reporter,
// start_job's look-ups and the session shared with browsing cost nothing measurable. The trees
// were slow because each file waited out its round trips one after another: an upload is OPEN,
// WRITE, CLOSE, SETSTAT (the time), LSTAT and RENAME (the part name taking its real name) — six
// serial round trips a file, where `sftp put -r` needs three; a download three on the server
// plus the local part's create, time and rename. Copying a folder's small files sixteen at a time
// overlaps those round trips, which is the whole gain. The engine's own bench
// (korvel_transfer_bench) after it: 1 GiB down 0.97 ×, up 2.18 ×, 10,000 × 4 KiB down 1.68 ×
// (0.69–0.93 × before).
// Again after the page's own work for F5 and the job's end was cut (one run, load 2.3): 500 MB
// down 1.20 ×, up 1.22 ×, 2,000 × 4 KiB down 1.93 ×, up 2.09 × sftp's rate; every goal met.
// On a machine with a slower disk (ext4 mounted with "discard"), 2026-12-25, release build, three
// runs in a row (load 1.1-1.7): 500 MB down 0.83 / 1.14 / 1.27 × (the first run, right after
// other benches had deleted some gigabytes, at 2.11 s against sftp's best 1.76), up 1.70 / 1.25 /
// 1.52 ×, 2,000 × 4 KiB down 3.60 / 4.16 / 3.94 ×, up 3.22 / 3.37 / 3.18 × sftp's rate.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, rmSync, writeFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempHome, startServe, startSshd } from '../ui/e2e/harness.mjs';
import { openBridge } from '../ui/e2e/bridge_socket.mjs';

const megabytes = Number(process.env.KORVEL_BENCH_MB ?? 500);
const files = Number(process.env.KORVEL_BENCH_FILES ?? 2000);
const runs = Number(process.env.KORVEL_BENCH_RUNS ?? 3);

const home = makeTempHome();
const sshd = await startSshd(join(home.root, 'sshd'));
const ssh = join(home.home, '.ssh');
mkdirSync(ssh, { recursive: true, mode: 0o700 });
copyFileSync(sshd.identity, join(ssh, 'id_ed25519'));
chmodSync(join(ssh, 'id_ed25519'), 0o600);
writeFileSync(join(ssh, 'known_hosts'), `${sshd.knownHostsLine}\n`);

const remote = join(home.root, 'remote');
const local = join(home.root, 'local');
mkdirSync(remote, { recursive: true });
chmodSync(home.root, 0o755);
chmodSync(remote, 0o755);
mkdirSync(local, { recursive: true });
writeFileSync(join(remote, 'big.bin'), execFileSync('head', ['-c', `${megabytes}M`, '/dev/urandom'], { maxBuffer: (megabytes + 1) << 20 }));
const tree = join(remote, 'tree');
for (let index = 0; index < files; index += 1) {
  const folder = join(tree, `d${String(Math.floor(index / 100)).padStart(3, '0')}`);
  if (index % 100 === 0) mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `f${String(index).padStart(5, '0')}.txt`), Buffer.alloc(4096, index % 251));
}
// The local sources of the uploads.
execFileSync('cp', ['-r', tree, join(local, 'tree')]);
copyFileSync(join(remote, 'big.bin'), join(local, 'big.bin'));

const serve = await startServe({ ...home.env, USER: 'root' });
const origin = `http://127.0.0.1:${serve.port}`;
const { socket } = await openBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
const server = `sftp://root@127.0.0.1:${sshd.port}`;
for (const event of ['job-started', 'job-progress', 'job-finished']) await socket.call('plugin:event|listen', { event });
const connected = await socket.call('remote_connect', { url: server });
if (typeof connected.ok !== 'string') throw new Error(`connect: ${JSON.stringify(connected)}`);

const fresh = (name) => {
  const path = join(home.root, name);
  rmSync(path, { recursive: true, force: true });
  mkdirSync(path, { recursive: true });
  return path;
};

let progressEvents = 0;
async function korvelJob(sources, destination) {
  const started = performance.now();
  const answer = await socket.call('start_job', { spec: { kind: 'copy', sources, destination, conflict: 'ask' } });
  if (typeof answer.ok !== 'number') throw new Error(`start_job: ${JSON.stringify(answer)}`);
  const id = answer.ok;
  let progress = 0;
  const finished = await socket.next((message) => {
    if (message.event === 'job-progress' && message.payload?.id === id) progress += 1;
    return message.event === 'job-finished' && message.payload?.id === id;
  });
  const seconds = (performance.now() - started) / 1000;
  if (finished.payload.status !== 'done') throw new Error(`job ended ${JSON.stringify(finished.payload)}`);
  progressEvents = progress;
  return seconds;
}

function sftp(commands) {
  const batch = join(home.root, 'batch');
  writeFileSync(batch, `${commands.join('\n')}\n`);
  const started = performance.now();
  execFileSync('sftp', ['-q', '-b', batch, '-P', String(sshd.port), '-i', join(ssh, 'id_ed25519'),
    '-o', `UserKnownHostsFile=${join(ssh, 'known_hosts')}`, '-o', 'BatchMode=yes', 'root@127.0.0.1'],
  { stdio: ['ignore', 'ignore', 'inherit'] });
  return (performance.now() - started) / 1000;
}

const count = (path) => {
  let total = 0;
  for (const entry of readdirSync(path, { withFileTypes: true }))
    total += entry.isDirectory() ? count(join(path, entry.name)) : 1;
  return total;
};

const cases = [
  {
    name: `${megabytes} MB down`, goal: 0.9,
    korvel: () => korvelJob([`${server}${remote}/big.bin`], fresh('down')),
    sftp: () => sftp([`get ${remote}/big.bin ${fresh('down')}/big.bin`]),
    check: () => statSync(join(home.root, 'down', 'big.bin')).size === megabytes << 20,
  },
  {
    name: `${megabytes} MB up`, goal: 0.9,
    korvel: () => { const to = fresh('remote/up'); return korvelJob([join(local, 'big.bin')], `${server}${to}`); },
    sftp: () => { const to = fresh('remote/up'); return sftp([`put ${join(local, 'big.bin')} ${to}/big.bin`]); },
    check: () => statSync(join(remote, 'up', 'big.bin')).size === megabytes << 20,
  },
  {
    name: `${files} × 4 KiB down`, goal: 0.8,
    korvel: () => korvelJob([`${server}${tree}`], fresh('down')),
    sftp: () => sftp([`get -r ${tree} ${fresh('down')}/tree`]),
    check: () => count(join(home.root, 'down', 'tree')) === files,
  },
  {
    name: `${files} × 4 KiB up`, goal: 0.8,
    korvel: () => { const to = fresh('remote/up'); return korvelJob([join(local, 'tree')], `${server}${to}`); },
    sftp: () => { const to = fresh('remote/up'); return sftp([`put -r ${join(local, 'tree')} ${to}/tree`]); },
    check: () => count(join(remote, 'up', 'tree')) === files,
  },
];

const only = process.env.KORVEL_BENCH_CASE;
try {
  for (const entry of cases) {
    if (only && !entry.name.includes(only)) continue;
    let best = { korvel: Infinity, sftp: Infinity };
    for (let run = 0; run < runs; run += 1) {
      const sftpTime = entry.sftp();
      if (!entry.check()) throw new Error(`${entry.name}: sftp's copy is incomplete`);
      const korvelTime = await entry.korvel();
      if (!entry.check()) throw new Error(`${entry.name}: Korvel's copy is incomplete`);
      best = { korvel: Math.min(best.korvel, korvelTime), sftp: Math.min(best.sftp, sftpTime) };
      console.log(`  run ${run + 1}: korvel ${korvelTime.toFixed(2)} s (${progressEvents} job-progress), sftp ${sftpTime.toFixed(2)} s`);
    }
    const ratio = best.sftp / best.korvel;
    console.log(`${entry.name}: korvel ${best.korvel.toFixed(2)} s, sftp ${best.sftp.toFixed(2)} s, ` +
      `rate ${ratio.toFixed(2)} × sftp's (goal ≥ ${entry.goal}) ${ratio >= entry.goal ? 'met' : 'NOT met'}`);
  }
} finally {
  socket.close();
  await serve.stop();
  await sshd.stop();
  home.cleanup();
}
