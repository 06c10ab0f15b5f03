// Servers in the interface, against a real sshd on 127.0.0.1 through `korvel --serve` in
// Chromium: addresses typed into the path bar, a server that answers only once the user has taken
// the pane elsewhere, the sidebar's row of a connected server, a connection that the server
// drops, and the password question where no keyring runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { spyListings } from './listing_spy.mjs';
import {
  canRunSshd, countRequests, editLocation, goToLocation, hookTimeout, launchBrowser, makeTempHome, startAgent, startServe, startSshd,
} from './harness.mjs';

const canRun = canRunSshd();
const skip = canRun ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';
const password = 'sesame-ui29';

let home;
let serve;
let browser;
let sshd;
let agent;
let folder;

before(async () => {
  if (!canRun) return;
  home = makeTempHome();
  sshd = await startSshd(join(home.root, 'sshd'), { password });
  agent = await startAgent(join(home.root, 'agent'), sshd.identity);
  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), `${sshd.knownHostsLine}\n`);
  folder = mkdtempSync(join(home.root, 'served-'));
  mkdirSync(join(folder, 'sub'));
  writeFileSync(join(folder, 'sub', 'inside.txt'), 'x');
  writeFileSync(join(folder, 'top.txt'), 'y');
  chmodSync(folder, 0o755);
  serve = await startServe({ ...home.env, SSH_AUTH_SOCK: agent.socket, USER: 'root' });
  browser = await launchBrowser();
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  await sshd?.stop();
  agent?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const server = () => `sftp://root@127.0.0.1:${sshd.port}`;
const remote = (rest = '') => `${server()}${folder}${rest}`;

async function withPage(body) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 820 } });
  const page = await context.newPage();
  try {
    await page.goto(serve.url);
    await page.waitForSelector(`${grid('left')}[data-dir="${home.home}"]`);
    return await body(page);
  } finally {
    await context.close();
  }
}

test('the path bar opens a typed server address, and on a server pane typed paths stay on it', { skip }, async () => {
  await withPage(async (page) => {
    // Typing an address asks nothing of its server before Enter: a listing for suggestions would
    // connect it, and a log-in question would take the focus from the field. The local folder
    // typed next is listed, so the address's turn to be listed has passed by then.
    await page.evaluate(`(${spyListings})()`);
    const field = await editLocation(page, 'left');
    await field.fill(`${remote()}/`);
    await field.fill(`${folder}/`);
    await page.waitForFunction((local) => window.asked.some((args) => args.path === local), folder);
    assert.deepEqual(await page.evaluate(() => window.asked.filter((args) => args.path.startsWith('sftp://'))), []);
    await field.press('Escape');

    await goToLocation(page, 'left', remote());
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"] [role="row"][data-path="${remote('/top.txt')}"]`);
    // A connected server's folders are suggested as local ones are.
    await (await editLocation(page, 'left')).fill(remote('/s'));
    await page.locator('section[aria-label="left pane"] .suggestions [role="option"]', { hasText: 'sub' }).waitFor();
    await field.press('Escape');
    // A relative path and an absolute one, both on the server the pane shows.
    await goToLocation(page, 'left', 'sub');
    await page.waitForSelector(`${grid('left')}[data-dir="${remote('/sub')}"] [role="row"][data-path="${remote('/sub/inside.txt')}"]`);
    await goToLocation(page, 'left', folder);
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"]`);
    assert.equal(await page.locator('[role="status"]').count(), 0);

    // The sidebar row shows the user with the host, and so does its Disconnect button's label.
    const row = page.locator('nav[aria-label="Sidebar"] [role="listitem"]', { hasText: `root@127.0.0.1:${sshd.port}` });
    await row.waitFor();
    await row.getByRole('button', { name: `Disconnect root@127.0.0.1:${sshd.port}`, exact: true }).click();
    await page.waitForSelector(`${grid('left')}[data-dir="${home.home}"]`);
    await row.waitFor({ state: 'detached' });
  });
});

// Types into the left path bar by keys, as a user does.
async function typeLocation(page, text) {
  await page.keyboard.press('Control+KeyL');
  await page.waitForSelector('section[aria-label="left pane"] input[aria-label="Location"]:focus');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

const asks = {
  'the path bar': typeLocation,
  'Go to Folder': async (page, text) => {
    await page.keyboard.press('Control+Shift+KeyG');
    await page.waitForSelector('[role="dialog"] input:focus');
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  },
};

const moves = {
  'clicks Home': async (page) => {
    await page.click('nav[aria-label="Sidebar"] [data-favorite="place:home"]');
    return home.home;
  },
  'types another folder': async (page) => {
    await typeLocation(page, join(folder, 'sub'));
    return join(folder, 'sub');
  },
};

for (const [asked, moved] of [['the path bar', 'clicks Home'], ['the path bar', 'types another folder'], ['Go to Folder', 'clicks Home']]) {
  test(`a server typed into ${asked} that answers after the user ${moved} leaves the pane there`, { skip }, async () => {
    await withPage(async (page) => {
      const disconnect = () => page.evaluate((url) => window.__KORVEL__.invoke('remote_disconnect', { url }), server());
      // Connecting afresh, to a server stopped before it says a word: the connection waits.
      await disconnect();
      await page.evaluate(`(${countRequests})('remote_connect')`);
      await typeLocation(page, folder);
      await page.click(`${grid('left')}[data-dir="${folder}"] [role="row"]`);
      process.kill(sshd.pid, 'SIGSTOP');
      try {
        await asks[asked](page, remote());
        await page.waitForFunction(() => window.__requests.sent === 1);
        const went = await moves[moved](page);
        await page.waitForSelector(`${grid('left')}[data-dir="${went}"]`);
        process.kill(sshd.pid, 'SIGCONT');
        await page.waitForFunction(() => window.__requests.settled === 1, null, { timeout: 60000 });
        // Whatever the answer set off ran in the task that took it, before this look.
        const shown = await page.evaluate(() => ({
          dir: document.querySelector('[role="grid"][data-pane="left"]')?.dataset.dir,
          loading: document.querySelector('section[aria-label="left pane"] .header')?.classList.contains('loading'),
        }));
        assert.deepEqual(shown, { dir: went, loading: false });
      } finally {
        process.kill(sshd.pid, 'SIGCONT');
        await disconnect();
      }
    });
  });
}

function children(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// The sshd processes that serve connections: every process below the listener.
function connectionProcesses() {
  const found = [];
  for (let next = children(sshd.pid); next.length > 0; next = next.flatMap(children)) found.push(...next);
  return found;
}

test('a connection the server drops leaves the sidebar, and panes on it go home', { skip }, async () => {
  await withPage(async (page) => {
    await goToLocation(page, 'left', remote());
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"] [role="row"]`);
    const row = page.locator('nav[aria-label="Sidebar"] [role="listitem"]', { hasText: `root@127.0.0.1:${sshd.port}` });
    await row.waitFor();
    const serving = connectionProcesses();
    assert.ok(serving.length > 0);
    for (const pid of serving) process.kill(pid, 'SIGKILL');
    await page.waitForSelector(`${grid('left')}[data-dir="${home.home}"]`);
    await row.waitFor({ state: 'detached' });
    // Typing the address again connects anew.
    await goToLocation(page, 'left', remote());
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"] [role="row"]`);
  });
});

test('without a keyring the password question cannot remember, and says why', { skip }, async () => {
  // No agent and no key files: the server asks for the password. An empty bus address means no
  // Secret Service.
  const own = makeTempHome();
  mkdirSync(join(own.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(own.home, '.ssh', 'known_hosts'), `${sshd.knownHostsLine}\n`);
  const bare = await startServe({ ...own.env, SSH_AUTH_SOCK: '', DBUS_SESSION_BUS_ADDRESS: '', USER: 'root' });
  const context = await browser.newContext({ viewport: { width: 1400, height: 820 } });
  try {
    const page = await context.newPage();
    await page.goto(bare.url);
    await page.waitForSelector(`${grid('left')}[data-dir="${own.home}"]`);
    await goToLocation(page, 'left', remote());
    const dialog = page.getByRole('dialog', { name: `Log In to “127.0.0.1”` });
    await dialog.waitFor();
    const remember = dialog.getByRole('checkbox', { name: 'Remember in the keyring' });
    assert.ok(await remember.isDisabled());
    await dialog.getByText('No keyring is running, so the password can’t be remembered.').waitFor();
    await dialog.getByLabel('Password').fill(password);
    await dialog.getByRole('button', { name: 'Log In' }).click();
    await page.waitForSelector(`${grid('left')}[data-dir="${remote()}"] [role="row"]`);
  } finally {
    await context.close();
    await bare.stop();
    own.cleanup();
  }
});
