// A server's folder in the desktop window, driven through WebKitWebDriver: a real sshd on
// 127.0.0.1 logged in to with an agent key. A name that is not UTF-8 is shown with U+FFFD, and
// its row is read and opened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canRunSshd, countRequests, korvelBinary, makeTempHome, startAgent, startSshd } from './harness.mjs';
import {
  desktopEnv, element, keys, leftListing, showLeft, startDisplay, startSession, typeKeys, typeLeftLocation, waitFor, which,
} from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = !canRunSshd()
  ? 'needs root and /usr/sbin/sshd (scripts/deps installs openssh-server)'
  : missing.length
    ? `no ${missing.join(', ')}`
    : false;

// A path below `folder` whose last name holds the byte `odd` after `stem`.
const oddPath = (folder, stem, odd, rest = '') => Buffer.concat([Buffer.from(`${folder}/${stem}`), Buffer.from([odd]), Buffer.from(rest)]);

// Runs `body(session, server, folder, sshd, home)` on the desktop window of a fresh program that
// knows the host of a fresh sshd, whose agent holds the key; `folder` is an empty folder to serve.
async function withServer(body) {
  const home = makeTempHome();
  const folder = mkdtempSync(join(home.root, 'served-'));
  chmodSync(folder, 0o755);
  // The start folder has a row, which the path bar helper waits for.
  mkdirSync(join(home.home, 'Documents'));
  let sshd;
  let agent;
  let display;
  let session;
  try {
    sshd = await startSshd(join(home.root, 'sshd'));
    agent = await startAgent(join(home.root, 'agent'), sshd.identity);
    mkdirSync(join(home.home, '.ssh'), { mode: 0o700 });
    writeFileSync(join(home.home, '.ssh', 'known_hosts'), `${sshd.knownHostsLine}\n`);
    display = await startDisplay();
    session = await startSession(korvelBinary(), { ...desktopEnv(home, display.display), SSH_AUTH_SOCK: agent.socket, USER: 'root' });
    await body(session, `sftp://root@127.0.0.1:${sshd.port}`, folder, sshd, home);
  } finally {
    if (sshd) process.kill(sshd.pid, 'SIGCONT');
    if (session) await session.close();
    await display?.stop();
    await agent?.stop();
    await sshd?.stop();
    home.cleanup();
  }
}

test('the desktop window reads and opens a server name that is not UTF-8 from its row', { skip, timeout: 180000 }, async () => {
  await withServer(async (session, server, folder) => {
    writeFileSync(oddPath(folder, 'odd', 0xff, '.md'), '# Not UTF-8\n');
    mkdirSync(oddPath(folder, 'dir', 0xfe));
    writeFileSync(oddPath(folder, 'dir', 0xfe, '/inside.txt'), 'inside');
    const remote = (name) => `${server}${folder}${name ? `/${name}` : ''}`;
    await waitFor(async () => (await session.run(`async () => !!window.__KORVEL__`)).value, 'the page');
    const connected = await session.run(`async (url) => window.__KORVEL__.invoke('remote_connect', { url })`, server);
    assert.equal(connected.value, `${server}/root`, JSON.stringify(connected));
    await showLeft(session, remote());

    const preview = await element(session, 'button[aria-label="Show Preview"]');
    await session.call('POST', `/element/${preview}/click`, {});
    const file = await element(session, `[role="grid"][data-pane="left"] [role="row"][data-path="${remote('odd\uFFFD.md')}"]`);
    await session.call('POST', `/element/${file}/click`, {});
    await waitFor(async () => (await session.run(`async () => document.querySelector('aside pre')?.textContent`)).value === '# Not UTF-8\n',
      'the preview of the file');

    const dir = await element(session, `[role="grid"][data-pane="left"] [role="row"][data-path="${remote('dir\uFFFD')}"]`);
    await session.call('POST', `/element/${dir}/click`, {});
    await typeKeys(session, keys.Enter);
    const inside = remote('dir\uFFFD/inside.txt');
    await waitFor(async () => (await session.run(`async (path) => !!document.querySelector(\`[role="row"][data-path="\${path}"]\`)`, inside)).value,
      'the folder shown with U+FFFD, opened');
  });
});

test('a server typed into the desktop path bar that answers after the user clicked Home leaves the pane at Home', { skip, timeout: 180000 }, async () => {
  await withServer(async (session, server, folder, sshd, home) => {
    const documents = join(home.home, 'Documents');
    writeFileSync(join(documents, 'notes.txt'), 'notes');
    await showLeft(session, documents);
    await session.run(`async () => (${countRequests})('remote_connect')`);
    const requests = async () => (await session.run(`async () => window.__requests`)).value;
    // Stopped, the server takes the connection but says nothing until it goes on.
    process.kill(sshd.pid, 'SIGSTOP');
    await typeLeftLocation(session, `${server}${folder}`);
    await waitFor(async () => (await requests()).sent === 1, 'the page to connect');
    await session.call('POST', `/element/${await element(session, 'nav[aria-label="Sidebar"] [data-favorite="place:home"]')}/click`, {});
    await leftListing(session, home.home);
    process.kill(sshd.pid, 'SIGCONT');
    await waitFor(async () => (await requests()).settled === 1, 'the server to answer', 60000);
    // Whatever the answer set off ran in the task that took it, before this look.
    const shown = await session.run(`async () => ({
      dir: document.querySelector('[role="grid"][data-pane="left"]')?.dataset.dir,
      loading: document.querySelector('section[aria-label="left pane"] .header')?.classList.contains('loading'),
    })`);
    assert.deepEqual(shown.value, { dir: home.home, loading: false });
  });
});
