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

test('a second tab of the same window says it is open elsewhere, and works once that tab is closed', async () => {
  await withContext(async (context) => {
    const first = await context.newPage();
    await first.goto(serve.url);
    await listed(first);
    const t0 = Date.now(); const second = await context.newPage();
    await second.goto(serve.url);
    const notice = second.getByRole('alertdialog', { name: 'This window is already open in another tab.' });
    await notice.waitFor();
    assert.match(await notice.innerText(), /Use that tab, or close it and reload this page\./);
    console.log("notice", Date.now() - t0); await first.close(); console.log("closed", Date.now() - t0);
    await notice.getByRole('button', { name: 'Reload' }).click();
    await listed(second);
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
