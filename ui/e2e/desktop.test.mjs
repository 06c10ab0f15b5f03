// The desktop host under a virtual X display: `korvel` without --serve opens the main window as
// configured and ends on SIGTERM; without a display, or with automation it may not have, it says
// what to do and ends at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { korvelBinary, makeTempHome, spawnGroup, stopProcess } from './harness.mjs';
import { desktopEnv, displayWindows, startDisplay, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo'].filter((name) => !which(name));

function runToEnd(args, env) {
  return new Promise((resolve) => {
    const child = spawnGroup(korvelBinary(), args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => process.kill(-child.pid, 'SIGKILL'), 20000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}

test('the desktop host opens the main window at its configured size', { skip: missing.length ? `no ${missing.join(', ')}` : false }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const child = spawnGroup(korvelBinary(), [], { env: desktopEnv(home, display), stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  try {
    const main = await waitFor(() => displayWindows(display).find((window) => window.title === 'Korvel'), 'the Korvel window');
    assert.deepEqual([main.width, main.height], [1280, 800]);
    const icon = execFileSync('xprop', ['-name', 'Korvel', '_NET_WM_ICON'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.match(icon, /Icon \(32 x 32\)/);
    assert.equal(child.exitCode, null, stderr);

    // SIGTERM to the program's group; it and its web processes end within the deadline.
    assert.equal(await stopProcess(child, 'korvel'), 0, stderr);
  } finally {
    await stopProcess(child, 'korvel');
    await stop();
    home.cleanup();
  }
});

test('without a usable display or automation address the program explains and ends', async () => {
  const home = makeTempHome();
  try {
    const base = { ...process.env, ...home.env };
    delete base.DISPLAY;
    delete base.WAYLAND_DISPLAY;
    delete base.WEBKIT_INSPECTOR_SERVER;
    const cases = [
      { label: 'no display', args: [], env: base, says: /--serve/ },
      { label: 'automation without the driver', args: ['--automation'], env: { ...base, DISPLAY: ':99' }, says: /WEBKIT_INSPECTOR_SERVER/ },
      { label: 'automation on another address', args: ['--automation'], env: { ...base, DISPLAY: ':99', WEBKIT_INSPECTOR_SERVER: '0.0.0.0:4444' }, says: /loopback/ },
    ];
    for (const { label, args, env, says } of cases) {
      const { code, stderr } = await runToEnd(args, env);
      assert.notEqual(code, 0, label);
      assert.match(stderr, says, label);
    }
  } finally {
    home.cleanup();
  }
});
