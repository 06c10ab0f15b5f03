// A share that has stopped answering, as a user whose network share froze meets it, against
// `korvel --serve` run in a mount namespace of its own where a disk that never answers is mounted:
// page after page sends listings, previews, details and free-space questions of its files, by its
// own path or through a link in the home folder (~/nas), and the browser asks for its images
// through the link, hundreds of calls in all. They hold only that disk, not the home disk that
// holds the link: a fresh page lists a large healthy folder of the home, reads another file, gets
// the free space of its disk and the browser its images while they hang, and the program's
// threads stay few.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { serveForFile, tinyPng, waitFor } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';
import { columnsType } from './kept_message.mjs';
import { frozenCalls } from './own_disks.mjs';

let home;
let serve;
let started;
serveForFile((given) => ({ home, serve } = (started = given)), {
  browser: false,
  prepare(home) {
    mkdirSync(join(home.root, 'share'));
    symlinkSync(join(home.root, 'share'), join(home.home, 'nas'));
    const healthy = join(home.home, 'healthy');
    mkdirSync(healthy);
    // Past the 1 MiB from which an answer goes by reference, and so as columns.
    for (let index = 0; index < 7000; index++) writeFileSync(join(healthy, `entry-${String(index).padStart(5, '0')}.dat`), '');
    writeFileSync(join(home.home, 'notes.txt'), 'notes');
    writeFileSync(join(home.home, 'image.png'), tinyPng);
  },
  disks: (home) => [{ frozen: join(home.root, 'share') }],
});

const sort = { key: 'name', descending: false, foldersFirst: true };
const origin = () => `http://127.0.0.1:${serve.port}`;
const cookie = () => `korvel_token_${serve.port}=${serve.token}`;
const page = () => openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin() });

// A GET on a connection of its own, as a browser opens more of them for images that do not come.
function get(path) {
  return new Promise((resolve, reject) => {
    const outgoing = request({ host: '127.0.0.1', port: serve.port, path, agent: false, headers: { cookie: cookie() } }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

const threadsOf = (pid) => readdirSync(`/proc/${pid}/task`).length;

test('hundreds of calls on a frozen share, through a link in the home or not, hold only that disk: a fresh page lists, reads and measures the home', { timeout: 180000 }, async (t) => {
  if (started.disksUnavailable) return t.skip(started.disksUnavailable);
  const share = join(home.root, 'share');
  const nas = join(home.home, 'nas');
  const asked = [
    (path) => ({ cmd: 'list_dir', args: { path: join(path, 'folder'), sort, showHidden: false } }),
    (path) => ({ cmd: 'read_text', args: { path: join(path, 'notes.txt'), maxBytes: 49152 } }),
    (path) => ({ cmd: 'details', args: { path: join(path, 'image.png') } }),
    (path) => ({ cmd: 'stat', args: { path: join(path, 'notes.txt') } }),
    (path) => ({ cmd: 'disk_space', args: { path: join(path, 'folder') } }),
  ];
  // Four lives of the page, each with as many calls under way as a page may start, then reloaded;
  // every other one reaches the share through the link.
  const lives = 4;
  const perLife = 32;
  for (let life = 0; life < lives; life++) {
    const opened = await page();
    assert.equal(opened.status, 101);
    for (let index = 0; index < perLife; index++) {
      opened.socket.send(JSON.stringify({ id: index + 1, ...asked[index % asked.length](life % 2 ? nas : share) }));
    }
    // Answered in place once every call before it has been read and started.
    opened.socket.send(JSON.stringify({ id: 1000, cmd: 'home_dir' }));
    assert.equal((await opened.socket.next((message) => message.id === 1000, 30000)).ok, home.home);
    opened.socket.close();
  }
  // And the browser's images of the share, each on a connection of its own.
  const images = 300 - lives * perLife;
  const held = Array.from({ length: images }, (_, index) => {
    const answer = get(`/local?path=${encodeURIComponent(join(nas, 'image.png'))}&n=${index}`);
    answer.catch(() => {});
    return answer;
  });
  const answered = [];
  for (const image of held) image.then((answer) => answered.push(answer), () => {});
  await waitFor(() => frozenCalls(share) > 0, 'the share to hold a call', 30000, 20);

  const fresh = await page();
  assert.equal(fresh.status, 101);
  const socket = fresh.socket;
  const timings = {};
  const timed = async (name, work) => {
    const began = Date.now();
    const value = await work();
    timings[name] = Date.now() - began;
    return value;
  };
  try {
    await timed('large listing', async () => {
      socket.send(JSON.stringify({ id: 1, cmd: 'list_dir', args: { path: join(home.home, 'healthy'), sort, showHidden: false } }));
      const reference = await socket.next((message) => message.shell === 'fetch' || message.id === 1, 60000);
      assert.equal(reference.shell, 'fetch', JSON.stringify(reference).slice(0, 300));
      const response = await fetch(`${origin()}${reference.url}?window=main&form=columns`, { headers: { cookie: cookie() } });
      assert.equal(response.status, 200);
      assert.equal(response.headers.get('content-type'), columnsType);
      assert.equal(Buffer.from(await response.arrayBuffer()).readUInt32LE(0), 7000);
    });
    const text = await timed('read_text', () => socket.call('read_text', { path: join(home.home, 'notes.txt'), maxBytes: 49152 }));
    assert.equal(text.ok?.text, 'notes', JSON.stringify(text));
    const space = await timed('disk_space', () => socket.call('disk_space', { path: home.home }));
    assert.ok(space.ok?.total > 0, JSON.stringify(space));
    // The home itself, which holds the link into the share: the link lists, its target unknown.
    const listedHome = await timed('home listing', () => socket.call('list_dir', { path: home.home, sort, showHidden: false }));
    const link = listedHome.ok?.entries?.find((entry) => entry.name === 'nas');
    assert.deepEqual([link?.symlink, link?.kind, link?.size], [true, 'other', 0], JSON.stringify(listedHome).slice(0, 300));
    const image = await timed('image', () => get(`/local?path=${encodeURIComponent(join(home.home, 'image.png'))}`));
    assert.equal(image.status, 200);
    assert.deepEqual(image.body, tinyPng);
    t.diagnostic(`answered while the share hangs, in ms: ${JSON.stringify(timings)}`);

    // The share holds four of its calls in the kernel and 64 wait for them; those past its queue
    // are refused with the reason. The images were asked for last, but each of the pages' calls is
    // a task of its own, and a few of those may come to the pool later still.
    const refusal = `The disk holding \u201C${join(nas, 'image.png')}\u201D is not answering`;
    await waitFor(() => answered.length >= images - 4 - 64, 'the images past the share\u2019s queue to be refused', 30000, 20);
    for (const one of answered) {
      assert.equal(one.status, 503);
      assert.equal(one.body.toString(), refusal);
    }
    assert.ok(frozenCalls(share) <= 4, `${frozenCalls(share)} calls reached the share`);
    for (const path of [share, nas]) {
      const frozenStat = await socket.call('stat', { path: join(path, 'notes.txt') });
      assert.equal(frozenStat.err?.message, `The disk holding \u201C${join(path, 'notes.txt')}\u201D is not answering`);
    }

    // Hung calls add only their disk's few threads to the runtime's and the pool's own.
    const threads = threadsOf(serve.child.pid);
    t.diagnostic(`${threads} threads`);
    assert.ok(threads < 3 * availableParallelism() + 40, `${threads} threads`);
  } finally {
    socket.close();
  }
});
