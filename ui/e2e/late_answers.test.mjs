// A server's answer that comes after the user has taken the pane elsewhere leaves the pane there:
// a real sshd on 127.0.0.1, stopped with SIGSTOP while the page connects to it, answers once the
// user has clicked Home or typed another folder, and is let go only then.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  canRunSshd, countRequests, hookTimeout, launchBrowser, makeTempHome, paneListing, startAgent, startServe, startSshd, withPage,
} from './harness.mjs';

const canRun = canRunSshd();
const skip = canRun ? false : 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)';

let home;
let serve;
let browser;
let sshd;
let agent;
let folder;

before(async () => {
  if (!canRun) return;
  home = makeTempHome();
  for (const name of ['start', 'elsewhere']) mkdirSync(join(home.home, name));
  writeFileSync(join(home.home, 'start', 'here.txt'), 'here');
  sshd = await startSshd(join(home.root, 'sshd'));
  agent = await startAgent(join(home.root, 'agent'), sshd.identity);
  // The host is known already, so connecting asks nothing.
  mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home.home, '.ssh', 'known_hosts'), `${sshd.knownHostsLine}\n`);
  folder = mkdtempSync(join(home.root, 'served-'));
  chmodSync(folder, 0o755);
  serve = await startServe({ ...home.env, SSH_AUTH_SOCK: agent.socket, USER: 'root' });
  browser = await launchBrowser();
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  await serve?.stop();
  await sshd?.stop();
  await agent?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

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
    await typeLocation(page, join(home.home, 'elsewhere'));
    return join(home.home, 'elsewhere');
  },
};

for (const [asked, moved] of [['the path bar', 'clicks Home'], ['the path bar', 'types another folder'], ['Go to Folder', 'clicks Home']]) {
  test(`a server typed into ${asked} that answers after the user ${moved} leaves the pane there`, { skip, timeout: 120000 }, async () => {
    const server = `sftp://root@127.0.0.1:${sshd.port}`;
    const start = join(home.home, 'start');
    await withPage(browser, serve.url, { panes: { left: start, right: home.home }, ready: paneListing('left', start) }, async (page) => {
      await page.evaluate(`(${countRequests})('remote_connect')`);
      await page.click(`${paneListing('left', start)} [role="row"]`);
      let went;
      process.kill(sshd.pid, 'SIGSTOP');
      try {
        await asks[asked](page, `${server}${folder}`);
        await page.waitForFunction(() => window.__requests.sent === 1);
        went = await moves[moved](page);
        await page.waitForSelector(paneListing('left', went));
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
        // The next test connects afresh.
        await page.evaluate((url) => window.__KORVEL__.invoke('remote_disconnect', { url }), server);
      }
    });
  });
}
