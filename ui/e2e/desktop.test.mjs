// The desktop host under a virtual X display: `korvel` without --serve opens the main window as
// configured and ends on SIGTERM. Driving the page itself is left to the serve host's tests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { korvelBinary, makeTempHome } from './harness.mjs';

function which(name) {
  try {
    return execFileSync('which', [name], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
}

// Starts Xvfb on a free display and answers its number and process.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn(which('Xvfb'), ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, server });
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

async function waitFor(predicate, what, milliseconds = 30000) {
  const deadline = Date.now() + milliseconds;
  while (Date.now() < deadline) {
    const found = predicate();
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const missing = ['Xvfb', 'xwininfo'].filter((name) => !which(name));

test('the desktop host opens the main window at its configured size', { skip: missing.length ? `no ${missing.join(', ')}` : false }, async () => {
  const home = makeTempHome();
  const { display, server } = await startDisplay();
  const child = spawn(korvelBinary(), [], { env: { ...process.env, ...home.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  try {
    const line = await waitFor(() => {
      let tree;
      try {
        tree = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      } catch {
        // A window that goes away while xwininfo walks the tree (GTK maps and unmaps as it
        // starts) fails the walk; the next look is fine.
        return undefined;
      }
      return tree.split('\n').find((row) => /"Korvel": \(.*\)\s+\d+x\d+/.test(row));
    }, 'the Korvel window');
    assert.match(line, /\s1280x800[+-]/);
    assert.equal(child.exitCode, null, stderr);

    const code = await new Promise((resolve) => {
      child.once('exit', (exitCode) => resolve(exitCode));
      child.kill('SIGTERM');
    });
    assert.equal(code, 0, stderr);
  } finally {
    if (child.exitCode === null) child.kill('SIGKILL');
    server.kill();
    home.cleanup();
  }
});
