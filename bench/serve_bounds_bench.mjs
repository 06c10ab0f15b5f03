// The serve host under a local attacker, measured on the program you point it at:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/serve_bounds_bench.mjs
// 1. 20,000 idle TCP connections against a korvel allowed 1,024 descriptors (prlimit): whether a
//    page's list_dir and copy still succeed, and the back end's CPU while the connections are held.
// 2. 3,000 list_dir requests of a 1.3 MB listing on a WebSocket that is never read: the back end's
//    memory at its peak and after the socket has closed.
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { firstLine, korvelBinary, makeTempHome, spawnGroup, startServe, stopProcess } from '../ui/e2e/harness.mjs';
import { openBridge } from '../ui/e2e/bridge_socket.mjs';

const sort = { key: 'name', descending: false, foldersFirst: true };
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MB`;

function rss(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
}

function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

async function page(served) {
  const opened = await openBridge(served.port, `/bridge?window=main&token=${served.token}`, {
    Origin: `http://127.0.0.1:${served.port}`,
  });
  return opened.socket;
}

async function flood() {
  const home = makeTempHome();
  const child = spawnGroup('/usr/bin/prlimit', ['--nofile=1024:1024', korvelBinary(), '--serve', '--port', '0'], {
    env: { ...process.env, ...home.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const { line } = await firstLine(child, 'korvel --serve');
  const [, port, token] = /127\.0\.0\.1:(\d+)\/\?token=(\S+)$/.exec(line);
  const served = { port: Number(port), token };
  const socket = await page(served);
  mkdirSync(join(home.home, 'from'));
  mkdirSync(join(home.home, 'to'));
  for (let index = 0; index < 200; index++) writeFileSync(join(home.home, 'from', `f${index}`), randomBytes(64 * 1024));
  await socket.call('plugin:event|listen', { event: 'job-finished' });

  const idle = [];
  let ended = 0;
  let opened = 0;
  for (let index = 0; index < 20000; index++) {
    const connection = connect(served.port, '127.0.0.1', () => opened++);
    connection.on('error', () => {});
    connection.on('close', () => ended++);
    idle.push(connection);
    if (index % 500 === 0) await delay(0);
  }
  while (opened + ended < 20000) await delay(50);
  const pid = child.pid;
  await delay(1000);
  const before = cpuTicks(pid);
  const start = Date.now();
  const listed = await socket.call('list_dir', { path: join(home.home, 'from'), sort, showHidden: false });
  const job = await socket.call('start_job', {
    spec: { kind: 'copy', sources: [join(home.home, 'from')], destination: join(home.home, 'to') },
  });
  const finished = await socket.next((message) => message.event === 'job-finished' && message.payload.id === job.ok, 60000);
  await delay(5000);
  const seconds = (Date.now() - start) / 1000;
  const cpu = (cpuTicks(pid) - before) / 100 / seconds;
  console.log(
    `flood: 20,000 connections made, ${20000 - ended} still open on the client side; list_dir ${listed.ok ? `ok (${listed.ok.entries.length} entries)` : JSON.stringify(listed.err)}; ` +
      `copy ${finished.payload.status} with ${finished.payload.outcome?.errors?.length ?? '?'} errors; ` +
      `back end CPU over ${seconds.toFixed(1)} s with them held: ${(cpu * 100).toFixed(1)} % of one core`,
  );
  for (const connection of idle) connection.destroy();
  socket.close();
  await stopProcess(child, 'korvel --serve');
  home.cleanup();
}

function frame(text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  const header = payload.length < 126 ? Buffer.from([0x81, 0x80 | payload.length]) : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 255]);
  return Buffer.concat([header, mask, Buffer.from(payload.map((byte, index) => byte ^ mask[index % 4]))]);
}

async function silent() {
  const home = makeTempHome();
  const folder = join(home.home, 'wide');
  mkdirSync(folder);
  for (let index = 0; index < 6000; index++) writeFileSync(join(folder, `entry-${String(index).padStart(5, '0')}.dat`), '');
  const served = await startServe(home.env);
  const pid = served.child.pid;
  await delay(1000);
  const start = rss(pid);
  const socket = await new Promise((resolve) => {
    const raw = connect(served.port, '127.0.0.1', () => {
      raw.write(
        `GET /bridge?window=main&token=${served.token} HTTP/1.1\r\nHost: 127.0.0.1:${served.port}\r\n` +
          `Origin: http://127.0.0.1:${served.port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
          `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
      );
    });
    raw.once('data', () => {
      raw.pause();
      resolve(raw);
    });
    raw.on('error', () => {});
  });
  let closed = false;
  socket.on('close', () => (closed = true));
  let peak = start;
  const sampler = setInterval(() => (peak = Math.max(peak, rss(pid))), 20);
  for (let id = 1; id <= 3000; id++) {
    socket.write(frame(JSON.stringify({ id, cmd: 'list_dir', args: { path: folder, sort, showHidden: false } })));
    if (id % 50 === 0) await delay(1);
  }
  for (let waited = 0; waited < 120000 && !/unread/.test(served.stderr()); waited += 50) await delay(50);
  socket.resume();
  for (let waited = 0; waited < 10000 && !closed; waited += 50) await delay(50);
  // Requests already taken keep finishing for a moment; then the memory settles.
  await delay(5000);
  clearInterval(sampler);
  const after = rss(pid);
  console.log(
    `silent page: back end ${mb(start)} at rest, peak ${mb(peak)} (+${mb(peak - start)}), ${mb(after)} (+${mb(after - start)}) after the socket closed; ` +
      `cut off: ${/unread/.test(served.stderr()) ? served.stderr().match(/korvel: .*unread.*/)[0] : 'no'}`,
  );
  await served.stop();
  home.cleanup();
}

await flood();
await silent();
