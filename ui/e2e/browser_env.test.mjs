// The browser the tests drive keeps what it makes in a temporary home of its own, removed after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { browserEnv, launchBrowser } from './harness.mjs';

test('sound goes through the browser\u2019s own runtime folder, not a folder left in /tmp', async () => {
  const env = browserEnv();
  assert.ok(env.XDG_RUNTIME_DIR?.startsWith(`${env.HOME}/`), String(env.XDG_RUNTIME_DIR));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.evaluate(async () => {
      const context = new AudioContext();
      const tone = context.createOscillator();
      tone.connect(context.destination);
      tone.start();
      await new Promise((resolve) => {
        context.onstatechange = () => context.state === 'running' && resolve();
        if (context.state === 'running') resolve();
      });
      await context.close();
    });
  } finally {
    await browser.close();
  }
  // The sound library's folder, made where it was told to.
  assert.ok(existsSync(`${env.XDG_RUNTIME_DIR}/pulse`));
});
