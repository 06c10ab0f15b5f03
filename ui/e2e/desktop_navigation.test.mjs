// The desktop window's way back to its page when the page goes while a call into it still runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { desktopEnv, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

// Asks from a page of another origin, straight through the handler, and answers what came back.
const ask = `(id, cmd) => document.dispatchEvent(new CustomEvent('korvel-bridge', { detail: JSON.stringify({ id, cmd }) }))`;

test('each page that follows one still busy with the bridge’s texts is answered', { skip, timeout: 170000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(korvelBinary(), desktopEnv(home, display));
    await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
      'the main page');
    for (let round = 0; round < 20; round += 1) {
      await session.call('POST', '/url', { url: `data:text/html,<title>elsewhere ${round}</title>` });
      const answers = await session.run(`async () => {
        const ask = ${ask};
        const answers = [];
        const both = new Promise((resolve) => {
          window.__KORVEL__ = { receive: (text) => answers.push(JSON.parse(text)) === 2 && resolve() };
        });
        ask(1, 'home_dir');
        ask(2, 'plugin:app|version');
        await both;
        // Then keep the window's outbox busy with refusals until the page goes: each answer asks
        // again, on several chains at once.
        let next = 3;
        window.__KORVEL__ = { receive: () => ask(next++, 'home_dir') };
        for (let chain = 0; chain < 8; chain += 1) ask(next++, 'home_dir');
        return answers;
      }`);
      assert.deepEqual(answers.value, [
        { id: 1, err: 'Command home_dir not allowed by ACL' },
        { id: 2, err: 'Command plugin:app|version not allowed by ACL' },
      ], `round ${round}`);
    }
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});
