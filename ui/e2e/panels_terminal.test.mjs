// The terminal panel in Chromium against `korvel --serve`: the toggle chord, the folder sync in
// both directions, the rules that stop the pane-to-shell sync, hiding with the scrollback kept,
// the shell's exit, and the context menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, paneListing, serveForFile, withPage as openPage } from './harness.mjs';

let home;
let serve;
let browser;
let tmp;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    for (const name of ['one', 'two', 'three']) mkdirSync(join(home.home, name));
    tmp = realpathSync('/tmp');
  },
});

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const panel = (page) => page.locator('[role="region"][aria-label="Terminal"]');

// Records the commands the page sends over the bridge, and their answers.
function recordCommands(page) {
  const sent = [];
  const answers = new Map();
  const read = (payload) => {
    try {
      return JSON.parse(String(payload));
    } catch {
      return null; // Not a bridge message.
    }
  };
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      const message = read(payload);
      if (message?.cmd) sent.push({ id: message.id, cmd: message.cmd, args: message.args ?? null });
    });
    socket.on('framereceived', ({ payload }) => {
      const message = read(payload);
      if (message && 'id' in message && ('ok' in message || 'err' in message)) answers.set(message.id, message);
    });
  });
  const requests = (cmd) => sent.filter((message) => message.cmd === cmd);
  return {
    of: (cmd) => requests(cmd).map((message) => message.args),
    // The answers that have come to `cmd`, in the order it was sent.
    answersTo: (cmd) => requests(cmd).filter(({ id }) => answers.has(id)).map(({ id }) => answers.get(id)),
    unanswered: (cmd) => requests(cmd).filter(({ id }) => !answers.has(id)).length,
  };
}

// A command's answer has reached the page once a later answer has: the page handles them in order.
const roundTrip = (page) => page.evaluate(() => window.__KORVEL__.invoke('home_dir'));

// What the page does about the pane's folder starts with a term_info; once every term_info has been
// answered and the page has handled the answers, any term_cd that follows one has been sent.
async function followed(page, commands) {
  await waitFor(() => commands.unanswered('term_info') === 0);
  await roundTrip(page);
}

function terminalId(commands) {
  return commands.answersTo('term_open')[0].ok;
}

// Until the shell reports a program in the foreground.
async function waitForBusy(page, commands) {
  const id = terminalId(commands);
  const idle = () => page.evaluate((id) => window.__KORVEL__.invoke('term_info', { id }).then((info) => info.idle), id);
  while ((await idle()) !== false) await settle(25);
}

// The emulator's code is fetched only when the terminal is first shown.
function recordEmulatorLoads(page) {
  const loads = [];
  page.on('request', (request) => {
    if (/\/assets\/(xterm|addon-fit)[^/]*\.js$/.test(new URL(request.url()).pathname)) loads.push(request.url());
  });
  return loads;
}

async function withPage(body) {
  const prepare = (page) => {
    const commands = recordCommands(page);
    commands.emulatorLoads = recordEmulatorLoads(page);
    return commands;
  };
  const options = { viewport: { width: 1300, height: 820 }, clipboard: true, prepare, ready: `${paneListing('left', home.home)} [role="row"]` };
  return openPage(browser, serve.url, options, body);
}

function screenText(page) {
  return page.evaluate(() => document.querySelector('.xterm-rows')?.innerText ?? '');
}

async function waitForScreen(page, pattern, timeout = 10000) {
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source, flags).test(document.querySelector('.xterm-rows')?.innerText ?? ''),
    [pattern.source, pattern.flags],
    { timeout },
  );
}

async function waitForPrompt(page) {
  await page.waitForFunction(
    () => /[$#%>]\s*$/.test((document.querySelector('.xterm-rows')?.innerText ?? '').trimEnd() + ' '),
    null,
    { timeout: 15000 },
  );
}

// The first check after output pauses only records the shell's folder; wait for it before typing.
async function showTerminal(page, commands) {
  await page.keyboard.press('F4');
  await panel(page).waitFor();
  await waitForPrompt(page);
  await waitFor(() => commands.answersTo('term_info').some(({ ok }) => ok?.idle === true && ok.cwd));
  await roundTrip(page);
}

async function run(page, line) {
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}

async function leftDir(page) {
  return page.locator(grid('left')).getAttribute('data-dir');
}

async function openFolder(page, path) {
  const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
  const box = await bar.boundingBox();
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
  await field.fill(path);
  await field.press('Enter');
  await page.waitForSelector(`${grid('left')}[data-dir="${path}"]`);
}

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('the chord shows a shell in the pane’s folder; cd moves the pane and sends nothing back', async () => {
  await withPage(async (page, commands) => {
    assert.deepEqual(commands.emulatorLoads, []);
    await showTerminal(page, commands);
    assert.equal(commands.emulatorLoads.length, 2);
    assert.equal(commands.of('term_open').length, 1);
    assert.equal(commands.of('term_open')[0].cwd, home.home);
    // Keys typed into the terminal go to the shell, not to the window's shortcuts.
    await run(page, `cd ${tmp}`);
    await page.waitForFunction((dir) => document.querySelector('[role="grid"][data-pane="left"]')?.dataset.dir === dir, tmp);
    await followed(page, commands);
    assert.deepEqual(commands.of('term_cd'), []);

    mkdirSync(artifactsDir, { recursive: true });
    // Keys typed quickly reach the shell in their order.
    await run(page, 'echo colours');
    await waitForScreen(page, /^colours$/m);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      // The terminal has taken the scheme's colours once its text is in the page's text colour.
      await page.waitForFunction(() => {
        const rows = document.querySelector('.xterm-rows');
        return rows !== null && getComputedStyle(rows).color === getComputedStyle(document.body).color;
      });
      await page.screenshot({ path: join(artifactsDir, `terminal-panel-${scheme}.png`) });
    }
  });
});

test('an idle shell follows the pane; a half-typed line or a running program stops it', async () => {
  await withPage(async (page, commands) => {
    await showTerminal(page, commands);
    await openFolder(page, join(home.home, 'one'));
    await waitFor(() => commands.of('term_cd').length === 1);
    assert.equal(commands.of('term_cd')[0].path, join(home.home, 'one'));
    await waitForScreen(page, /one[^\n]*[$#]\s*$/);

    // A half-typed line: the pane's move is not sent.
    await page.locator('.xterm-helper-textarea').focus();
    await page.keyboard.type('ls');
    await openFolder(page, join(home.home, 'two'));
    await followed(page, commands);
    assert.equal(commands.of('term_cd').length, 1);
    // Ctrl-U clears the line; the next move is followed.
    await page.locator('.xterm-helper-textarea').focus();
    await page.keyboard.press('Control+KeyU');
    await openFolder(page, join(home.home, 'three'));
    await waitFor(() => commands.of('term_cd').length === 2);
    assert.equal(commands.of('term_cd')[1].path, join(home.home, 'three'));

    // A program in the foreground: no change of folder.
    await page.locator('.xterm-helper-textarea').focus();
    await run(page, 'sleep 60');
    await waitForBusy(page, commands);
    await openFolder(page, join(home.home, 'one'));
    await followed(page, commands);
    assert.equal(commands.of('term_cd').length, 2);
    await page.locator('.xterm-helper-textarea').focus();
    await page.keyboard.press('Control+KeyC');
  });
});

test('hiding keeps the scrollback; exit hides the panel and the next show starts a fresh shell', async () => {
  await withPage(async (page, commands) => {
    await showTerminal(page, commands);
    await run(page, 'echo marker-$((6*7))');
    await waitForScreen(page, /^marker-42$/m);
    // The chord typed inside the terminal hides the panel.
    await page.keyboard.press('F4');
    await panel(page).waitFor({ state: 'detached' });
    await page.keyboard.press('F4');
    await panel(page).waitFor();
    assert.match(await screenText(page), /^marker-42$/m);
    assert.equal(commands.of('term_open').length, 1);

    await page.locator('.xterm-helper-textarea').focus();
    await run(page, 'exit');
    await panel(page).waitFor({ state: 'detached' });
    await page.keyboard.press('F4');
    await panel(page).waitFor();
    await waitForPrompt(page);
    assert.equal(commands.of('term_open').length, 2);
    assert.doesNotMatch(await screenText(page), /marker-42/);
  });
});

test('the context menu offers the pane’s folder and the terminal’s folder', async () => {
  await withPage(async (page, commands) => {
    const items = async () => {
      await page.locator('.korvel-menu-item').first().waitFor();
      return page.locator('.korvel-menu-item .korvel-menu-text').allTextContents();
    };
    const choose = (text) => page.locator('.korvel-menu-item', { hasText: text }).click();
    await showTerminal(page, commands);
    await panel(page).click({ button: 'right' });
    assert.deepEqual(await items(), ['Copy', 'Paste', 'Select All', 'Clear', 'Go to Pane’s Folder', 'Hide Terminal']);
    await page.keyboard.press('Escape');
    await page.locator('.korvel-menu-item').first().waitFor({ state: 'detached' });

    // A half-typed line keeps the shell where it is while the pane moves.
    await page.locator('.xterm-helper-textarea').focus();
    await page.keyboard.type('ls');
    await openFolder(page, join(home.home, 'two'));
    await panel(page).click({ button: 'right' });
    assert.deepEqual(await items(), [
      'Copy', 'Paste', 'Select All', 'Clear', 'Go to Pane’s Folder', 'Show Terminal’s Folder in Pane', 'Hide Terminal',
    ]);
    await choose('Show Terminal’s Folder in Pane');
    await page.waitForSelector(`${grid('left')}[data-dir="${home.home}"]`);

    await openFolder(page, join(home.home, 'three'));
    await followed(page, commands);
    assert.deepEqual(commands.of('term_cd'), []);
    await panel(page).click({ button: 'right' });
    await items();
    await choose('Go to Pane’s Folder');
    await waitFor(() => commands.of('term_cd').length === 1);
    assert.equal(commands.of('term_cd')[0].path, join(home.home, 'three'));
  });
});

async function waitFor(check, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await settle(25);
  }
}

