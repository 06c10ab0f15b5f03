// A trash job of `korvel --serve` killed once its record is written in the Trash and before its item
// has moved (test builds stop there when KORVEL_TEST_KILL_TRASH says so): the next start of the
// program clears that record, and leaves the item, and another program's record, alone.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, makeTempHome, startServe, waitFor } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

const home = makeTempHome();
after(() => home.cleanup(), { timeout: hookTimeout });

function openMainBridge(serve) {
  return openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: `http://127.0.0.1:${serve.port}` });
}

test('the next start clears the Trash record of a killed trash job whose item never moved', async () => {
  const folder = join(home.home, 'work');
  mkdirSync(folder);
  const item = join(folder, 'report.txt');
  writeFileSync(item, 'still here');
  const info = join(home.env.XDG_DATA_HOME, 'Trash', 'info');
  mkdirSync(info, { recursive: true });
  const foreign = '[Trash Info]\nPath=/elsewhere/gone.txt\nDeletionDate=2024-01-01T00:00:00\n';
  writeFileSync(join(info, 'gone.txt.trashinfo'), foreign);

  const killed = await startServe({ ...home.env, KORVEL_TEST_KILL_TRASH: 'written' });
  const ended = new Promise((resolve) => killed.child.once('exit', (code, signal) => resolve(signal)));
  const { socket } = await openMainBridge(killed);
  // The answer may not come: the job's thread kills the program soon after it starts.
  socket.call('start_job', { spec: { kind: 'trash', sources: [item] } }).catch(() => {});
  assert.equal(await ended, 'SIGKILL');
  socket.close();
  await killed.stop();
  assert.ok(existsSync(item));
  assert.deepEqual(readdirSync(info).sort(), ['gone.txt.trashinfo', 'report.txt.trashinfo']);

  const next = await startServe(home.env);
  try {
    await waitFor(() => !existsSync(join(info, 'report.txt.trashinfo')), 'the killed run’s record to go');
    assert.deepEqual(readdirSync(info), ['gone.txt.trashinfo']);
    assert.equal(readFileSync(join(info, 'gone.txt.trashinfo'), 'utf8'), foreign);
    assert.equal(readFileSync(item, 'utf8'), 'still here');

    // The name is free again: the item goes to the Trash under it.
    const { socket: bridge } = await openMainBridge(next);
    const started = await bridge.call('start_job', { spec: { kind: 'trash', sources: [item] } });
    assert.equal(typeof started.ok, 'number');
    await waitFor(() => existsSync(join(home.env.XDG_DATA_HOME, 'Trash', 'files', 'report.txt')), 'the item in the Trash');
    bridge.close();
  } finally {
    await next.stop();
  }
});
