// A page whose shell reads nothing, driven as a hostile page would, with a raw bridge client: its
// writes wait in the session's buffer, not among the page's requests, so its other requests, its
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
    for (const count of [32, 40, 200]) {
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
        // The share's disk runs a few of its calls at once and keeps the others in its queue: what
        // the page sent after them reaches the program after them.
        await waitFor(() => gated.held() >= 1, `${count} reads to hang`, 60000, 20);
        const listed = await socket.call('list_dir', { path: own.home, sort, showHidden: false });
        assert.deepEqual(listed.ok?.entries?.map((entry) => entry.name), ['healthy.txt'], `${count}: ${JSON.stringify(listed).slice(0, 200)}`);
        gated.release();
        // Past what the disk's queue holds while it hangs, a read is refused rather than kept.
        const answers = await Promise.all(reads);
        for (const read of answers) {
          if (read.ok) assert.equal(read.ok.text, 'held text', `${count}: ${JSON.stringify(read)}`);
          else assert.match(read.err?.message ?? '', /is not answering/, `${count}: ${JSON.stringify(read)}`);
        }
        assert.ok(answers.filter((read) => read.ok).length >= Math.min(count, 40), `${count}: ${answers.filter((read) => read.ok).length} read`);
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
