// A page whose requests wait on something that only the page can end, driven as a hostile page
// would, with a raw bridge client: the serve host goes on hearing it, so its quick commands, its
// closes and its reload still reach the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempHome, privateTmpfs, serveForFile, startServe, waitFor } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';
import { gate } from './fanotify_gate.mjs';

let home;
let serve;
serveForFile((started) => ({ home, serve } = started), { browser: false });

const bridge = () =>
  openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: `http://127.0.0.1:${serve.port}` });

// Many more writes than the requests a page may have started: 16 KiB of complete lines each, which
// a terminal keeps for a program that reads nothing until its buffers are full.
const writes = 48;
const lines = `${'x'.repeat(63)}\n`.repeat(256);

// A shell busy with a long sleep, and the writes sent to it; answers the terminal's id and the
// writes' answers as they come.
async function wedge(socket, channel) {
  const opened = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: channel } });
  assert.equal(typeof opened.ok, 'number', JSON.stringify(opened));
  const id = opened.ok;
  assert.equal((await socket.call('term_write', { id, data: 'sleep 600\r' })).ok, null);
  for (;;) {
    const info = await socket.call('term_info', { id });
    if (info.ok.idle === false) break;
  }
  const answered = [];
  const pending = Array.from({ length: writes }, () =>
    socket.call('term_write', { id, data: lines }).then((answer) => (answered.push(answer), answer)),
  );
  return { id, answered, pending };
}

test('writes that wait on a shell leave quick commands answered, and term_close ends them', async () => {
  const { socket } = await bridge();
  try {
    const { id, answered, pending } = await wedge(socket, 3);
    const home_dir = await socket.call('home_dir');
    assert.equal(home_dir.ok, home.home);
    assert.ok(answered.length < writes, `${answered.length} of ${writes} writes were answered`);
    assert.equal((await socket.call('plugin:event|listen', { event: 'dir-changed' })).ok > 0, true);

    assert.equal((await socket.call('term_close', { id })).ok, null);
    await socket.next((message) => message.channel === 3 && message.message.kind === 'exit');
    // Every write is answered once the session has gone: those that waited to start find no
    // session, those under way fail with it.
    const all = await Promise.all(pending);
    assert.equal(all.length, writes);
    for (const answer of all) assert.ok('ok' in answer || 'err' in answer, JSON.stringify(answer));
  } finally {
    socket.close();
  }
});

test('a page wedged behind its writes is seen to close, and its reload gets the window', async () => {
  const { socket } = await bridge();
  const { answered, pending } = await wedge(socket, 4);
  assert.ok(answered.length < writes);
  // They end with the page: their answers never reach it.
  for (const write of pending) write.catch(() => {});
  socket.close();
  const reload = await bridge();
  assert.equal(reload.status, 101);
  try {
    assert.equal((await reload.socket.call('home_dir')).ok, home.home);
  } finally {
    reload.socket.close();
  }
});

// A file of a share that hangs, on a file system of the test's own, as the info panel reads the text
// of whatever is under the cursor: those reads never come back while the share hangs, and a folder
// elsewhere still lists for the same page, however many of them it has started.
test('reads that hang on a share of their own leave the page listing a healthy folder', { timeout: 120000 }, async (t) => {
  const own = makeTempHome();
  const share = await privateTmpfs(join(own.root, 'share'));
  if (share.why) {
    own.cleanup();
    return t.skip(`no private tmpfs: ${share.why}`);
  }
  const held = join(own.root, 'share', 'held.txt');
  share.run('/bin/sh', ['-c', 'printf "held text" > "$0"', held]);
  writeFileSync(join(own.home, 'healthy.txt'), 'healthy');
  const served = await startServe(own.env, { enter: share.enter });
  const sort = { key: 'name', descending: false, foldersFirst: true };
  try {
    for (const count of [32, 40]) {
      const gated = await gate(held, 'open', { enter: share.enter });
      if (gated.why) {
        await gated.stop();
        return t.skip(`fanotify is unavailable: ${gated.why}`);
      }
      const { socket } = await openWindowBridge(served.port, `/bridge?window=main&token=${served.token}`, {
        Origin: `http://127.0.0.1:${served.port}`,
      });
      try {
        const reads = Array.from({ length: count }, () => socket.call('read_text', { path: held, maxBytes: 4096 }, 120000));
        await waitFor(() => gated.held() >= count, `${count} reads to be held`, 60000, 20);
        const listed = await socket.call('list_dir', { path: own.home, sort, showHidden: false });
        assert.deepEqual(listed.ok?.entries?.map((entry) => entry.name), ['healthy.txt'], `${count}: ${JSON.stringify(listed).slice(0, 200)}`);
        gated.release();
        for (const read of await Promise.all(reads)) assert.equal(read.ok?.text, 'held text', `${count}: ${JSON.stringify(read)}`);
      } finally {
        socket.close();
        await gated.stop();
      }
    }
  } finally {
    await served.stop();
    await share.stop();
    own.cleanup();
  }
});
