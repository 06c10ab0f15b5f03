// A browser page of `korvel --serve` as its window: what the page says once the window was closed
// or is open in another tab already, and the shells that end with the page that opened them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, processesWith, serveForFile } from './harness.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    writeFileSync(join(home.home, 'plan.txt'), 'plan');
  },
});

const listed = (page) => page.waitForSelector(`${paneListing('left', home.home)} [role="row"]`);

// A page in a browser context of its own, closed however the body ends.
async function withContext(body) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 820 } });
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

test('Ctrl+W on the last tab covers the stale window, says so, and Reload brings it back', async () => {
  await withContext(async (context) => {
    const page = await context.newPage();
    await page.goto(serve.url);
    await listed(page);
    await page.keyboard.press('Control+w');
    const notice = page.getByRole('alertdialog', { name: 'This window was closed.' });
    await notice.waitFor();
    assert.match(await notice.innerText(), /Reload the page to open it again\./);
    // The stale listing behind it takes no keys or clicks.
    assert.equal(await page.locator('#app').evaluate((app) => app.inert), true);
    await notice.getByRole('button', { name: 'Reload' }).click();
    await listed(page);
    assert.equal(await page.getByRole('alertdialog').count(), 0);
  });
});

// A headless browser shows every page, so the second page is told it is hidden or shown here; it
// also counts its looks at whether the window is free, by the page's own clock.
const seeLooks = () => {
  let state = 'visible';
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => state });
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => state === 'hidden' });
  window.showAs = (next) => {
    state = next;
    document.dispatchEvent(new Event('visibilitychange'));
  };
  window.looks = [];
  window.asking = 0;
  const original = window.fetch;
  window.fetch = function (address, ...rest) {
    if (!String(address).startsWith('/bridge')) return original.call(this, address, ...rest);
    window.looks.push(performance.now());
    window.asking += 1;
    return original.call(this, address, ...rest).finally(() => (window.asking -= 1));
  };
};

test('a second tab says its window is open elsewhere, asks ever more slowly and not while hidden, and takes the window once free', async () => {
  await withContext(async (context) => {
    const first = await context.newPage();
    await first.goto(serve.url);
    await listed(first);
    const second = await context.newPage();
    await second.addInitScript(seeLooks);
    await second.goto(serve.url);
    const notice = second.getByRole('alertdialog', { name: 'This window is already open in another tab.' });
    await notice.waitFor();
    assert.match(await notice.innerText(), /Use that tab, or close it and reload this page\./);
    assert.equal(await notice.getByRole('button', { name: 'Reload' }).count(), 1);

    // The waits between looks grow: the fifth is at least ten times the first (150 ms then).
    await second.waitForFunction(() => window.looks.length >= 6, null, { timeout: 60000 });
    const looks = await second.evaluate(() => window.looks);
    assert.ok(looks[5] - looks[4] >= 1500, `looks at ${JSON.stringify(looks.map(Math.round))} ms`);

    // Hidden, it does not look, even once the window is free. The page's own timer of twice its
    // longest wait runs after any look that would have been due.
    const before = await second.evaluate(() => {
      window.showAs('hidden');
      return window.looks.length;
    });
    // A look under way before the page was hidden still ends.
    await second.waitForFunction(() => window.asking === 0);
    await first.close();
    await second.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2 * 4000)));
    assert.equal(await second.evaluate(() => window.looks.length), before);
    assert.equal(await notice.count(), 1);

    // Shown again, it looks at once, finds the window free and starts again in it.
    await second.evaluate(() => window.showAs('visible'));
    await listed(second);
    assert.equal(await notice.count(), 0);
  });
});

// The shells that korvel itself started (a shell's own children are not counted).
function shellsOf(serve) {
  const parentOf = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  };
  return processesWith(serve.marker).filter(({ pid }) => {
    try {
      return pid !== serve.child.pid && parentOf(pid) === serve.child.pid;
    } catch {
      return false;
    }
  });
}

async function waitForShells(count) {
  const deadline = Date.now() + 15000;
  while (shellsOf(serve).length !== count) {
    if (Date.now() > deadline) assert.fail(`${count} shell(s) expected, running: ${JSON.stringify(shellsOf(serve))}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('each reload ends the shell of the page before it', async () => {
  await withContext(async (context) => {
    const page = await context.newPage();
    const terminalShown = () =>
      page.waitForFunction(() => /[$#%>]\s*$/.test((document.querySelector('.xterm-rows')?.innerText ?? '').trimEnd() + ' '), null, {
        timeout: 15000,
      });
    await page.goto(serve.url);
    await listed(page);
    await page.keyboard.press('F4');
    await terminalShown();
    await waitForShells(1);
    // The panel stays shown across a reload, so every page starts a shell of its own.
    for (let reload = 0; reload < 2; reload++) {
      await page.reload();
      await listed(page);
      await terminalShown();
      await waitForShells(1);
    }
    await page.close();
    await waitForShells(0);
  });
});

// The host closes the page's socket (here for a message past what it reads at once); the page
// connects again, and the listeners it had, the interface's and its own, hear their events again.
test('a page whose socket the host closed hears its events again once it is back', { timeout: 90000 }, async () => {
  await withContext(async (context) => {
    const page = await context.newPage();
    await page.goto(serve.url);
    await listed(page);
    await page.evaluate(() => {
      const shell = window.__KORVEL__;
      window.heard = { reconnected: 0, finished: [] };
      shell.listen('korvel://reconnected', () => (window.heard.reconnected += 1));
      return shell.listen('job-finished', (payload) => window.heard.finished.push(payload.status));
    });
    const cut = await page.evaluate(() =>
      window.__KORVEL__.invoke('home_dir', { pad: 'x'.repeat(65 * 1024 * 1024) }).then(() => 'answered', (error) => String(error)),
    );
    assert.equal(cut, 'The connection to Korvel was lost');
    await page.waitForFunction(() => window.heard.reconnected === 1);

    // The watcher's news of a change reaches the pane, and a job's end its listener.
    writeFileSync(join(home.home, 'after.txt'), 'after');
    await page.waitForSelector(`${paneListing('left', home.home)} [role="row"][data-path="${join(home.home, 'after.txt')}"]`);
    await page.evaluate(([from, to]) => window.__KORVEL__.invoke('start_job', { spec: { kind: 'copy', sources: [from], destination: to } }),
      [join(home.home, 'plan.txt'), join(home.home, '.config')]);
    await page.waitForFunction(() => window.heard.finished.length === 1);
    assert.deepEqual(await page.evaluate(() => window.heard.finished), ['done']);
  });
});
