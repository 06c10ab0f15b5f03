// SIGTERM in the middle of the start, in both hosts and whichever build KORVEL_BIN names: once the
// program has a second thread, every thread holds SIGINT and SIGTERM until the host has its
// handler, and the program ends with status 0 rather than by the signal. (While the dynamic loader
// is still mapping the libraries no code of the program has run, so nothing can hold a signal
// then: the window's libraries come later, with the desktop module.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { korvelBinary, makeTempHome, spawnGroup, stopProcess } from './harness.mjs';
import { desktopEnv, startDisplay, which } from './desktop_display.mjs';

const quitSignals = (1n << 1n) | (1n << 14n); // SIGINT (2) and SIGTERM (15), as bits of a mask
const missing = ['Xvfb'].filter((name) => !which(name));

function signalBits(status, field) {
  const line = status.split('\n').find((row) => row.startsWith(`${field}:`));
  return line === undefined ? null : BigInt(`0x${line.slice(field.length + 1).trim()}`);
}

const readOrNull = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
};

// The threads that would take a quit signal by its default action: those that do not hold it,
// while the program has no handler for it. Read threads first: a handler, once set, stays.
function threadsOpenToQuit(pid) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  const open = tasks.filter((task) => {
    const blocked = signalBits(readOrNull(`/proc/${pid}/task/${task}/status`) ?? '', 'SigBlk');
    return blocked !== null && (blocked & quitSignals) !== quitSignals;
  });
  const caught = signalBits(readOrNull(`/proc/${pid}/status`) ?? '', 'SigCgt');
  return caught !== null && (caught & quitSignals) === quitSignals ? [] : open;
}

// Busy-waits (a start takes a fraction of a second) for the program's second thread.
function waitForSecondThread(child) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline && child.exitCode === null) {
    try {
      if (readdirSync(`/proc/${child.pid}/task`).length > 1) return;
    } catch {
      return;
    }
  }
  throw new Error('the program made no second thread');
}

const hosts = [
  { label: 'serve host', args: ['--serve', '--port', '0'], skip: false },
  { label: 'desktop window', args: [], skip: missing.length ? `no ${missing.join(', ')}` : false },
];

for (const { label, args, skip } of hosts) {
  test(`SIGTERM in the middle of the start ends the program cleanly: ${label}`, { skip }, async () => {
    const home = makeTempHome();
    const display = args.length === 0 ? await startDisplay() : null;
    const env = display ? desktopEnv(home, display.display) : { ...process.env, ...home.env };
    const child = spawnGroup(korvelBinary(), args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    try {
      waitForSecondThread(child);
      assert.deepEqual(threadsOpenToQuit(child.pid), [], 'threads that a SIGTERM would end by the signal');
      assert.equal(await stopProcess(child, 'korvel', { ask: () => process.kill(child.pid, 'SIGTERM') }), 0, stderr);
    } finally {
      await stopProcess(child, 'korvel');
      await display?.stop();
      home.cleanup();
    }
  });
}
