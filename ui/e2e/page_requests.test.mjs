// A page whose shell reads nothing, driven as a hostile page would, with a raw bridge client: its
// writes wait in the session's buffer, not among the page's requests, so its other requests, its
// closes and its reload still reach the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveForFile, waitFor } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

let home;
let serve;
serveForFile((started) => ({ home, serve } = started), { browser: false });

const bridge = () =>
  openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: `http://127.0.0.1:${serve.port}` });

// More writes than the requests a page may have started, and more than a terminal's buffer
// takes: 16 KiB of complete lines each, which a terminal keeps for a program that reads nothing.
const writes = 40;
const lines = `${'x'.repeat(63)}\n`.repeat(256);
const notReading = 'The terminal is not accepting input: its shell isn’t reading what was typed.';

// A shell busy with a long sleep, and the writes sent to it at once; answers the terminal's id
// and the writes' answers.
async function wedge(socket, channel) {
  const opened = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: channel } });
  assert.equal(typeof opened.ok, 'number', JSON.stringify(opened));
  const id = opened.ok;
  assert.equal((await socket.call('term_write', { id, data: 'sleep 600\r' })).ok, null);
  for (;;) {
    const info = await socket.call('term_info', { id });
    if (info.ok.idle === false) break;
  }
  const pending = Array.from({ length: writes }, () => socket.call('term_write', { id, data: lines }));
  return { id, pending };
}

test('writes to a shell that reads nothing leave the page’s other requests answered; past the buffer they fail', async () => {
  const { socket } = await bridge();
  try {
    const { id, pending } = await wedge(socket, 3);
    // Answered within the bridge client's wait, while the shell still reads nothing.
    const stat = await socket.call('stat', { path: home.home });
    assert.equal(stat.ok?.path, home.home, JSON.stringify(stat));
    const all = await Promise.all(pending);
    const refused = all.filter((answer) => 'err' in answer);
    assert.ok(refused.length > 0 && refused.length < writes, `${refused.length} of ${writes} writes were refused`);
    for (const answer of refused) assert.deepEqual(answer.err, { code: 'other', message: notReading });
    assert.equal((await socket.call('term_info', { id })).ok.idle, false);

    assert.equal((await socket.call('term_close', { id })).ok, null);
    await socket.next((message) => message.channel === 3 && message.message.kind === 'exit');
  } finally {
    socket.close();
  }
});

test('a page whose shell reads nothing is seen to close: its shell ends and its reload gets the window', async () => {
  const { socket } = await bridge();
  const { id, pending } = await wedge(socket, 4);
  await Promise.all(pending);
  socket.close();
  const reload = await bridge();
  assert.equal(reload.status, 101);
  try {
    assert.equal((await reload.socket.call('home_dir')).ok, home.home);
    // The session went with its page.
    await waitFor(async () => (await reload.socket.call('term_info', { id })).ok.idle === null, 'the shell to end with its page');
  } finally {
    reload.socket.close();
  }
});
