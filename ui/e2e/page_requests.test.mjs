// A page whose requests wait on something that only the page can end, driven as a hostile page
// would, with a raw bridge client: the serve host goes on hearing it, so its quick commands, its
// closes and its reload still reach the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveForFile } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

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
