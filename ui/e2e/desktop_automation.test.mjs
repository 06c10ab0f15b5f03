// The desktop host driven through WebKitWebDriver: the real page in the real window under a virtual
// X display, talking to the back end over the desktop bridge (script message handler in; the web
// process extension, or a page function called with the texts as its arguments, out).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, korvelBinary, makeTempHome } from './harness.mjs';
import { desktopEnv, displayWindows, isRunning, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

// Waits until the window shows the program's own page with the bridge object in place.
async function pageReady(session) {
  return waitFor(async () => {
    const answer = await session.run(`async () => ({ href: location.href, bridge: !!window.__KORVEL__,
      label: window.__KORVEL__ && window.__KORVEL__.windowLabel, host: window.__KORVEL__ && window.__KORVEL__.host,
      ready: document.readyState })`);
    const page = answer.value;
    return page.bridge && page.ready === 'complete' ? page : null;
  }, 'the main page');
}

function files(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push(path);
    }
  };
  if (existsSync(folder)) walk(folder);
  return found;
}

test('the page in the desktop window reaches the back end and keeps its storage', { skip, timeout: 180000 }, async () => {
  const home = makeTempHome();
  const { display, stop } = await startDisplay();
  const env = desktopEnv(home, display);
  let session;
  try {
    session = await startSession(korvelBinary(), env);
    const page = await pageReady(session);
    assert.match(page.href, /^korvel:\/\/localhost\/index\.html\?window=main/);
    assert.equal(page.label, 'main');
    assert.equal(page.host.kind, 'desktop');

    // A command answered through the bridge.
    const shown = join(home.home, 'shown');
    mkdirSync(join(shown, 'inner'), { recursive: true });
    writeFileSync(join(shown, 'b.txt'), 'hello');
    const listed = await session.run(
      `async (path) => window.__KORVEL__.invoke('list_dir',
        { path, sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: false })`,
      shown,
    );
    assert.equal(listed.error, undefined, JSON.stringify(listed.error));
    assert.equal(listed.value.path, shown);
    assert.deepEqual(listed.value.entries.map((entry) => [entry.name, entry.kind, entry.size]), [
      ['inner', 'dir', 0],
      ['b.txt', 'file', 5],
    ]);
    const refused = await session.run(`async () => window.__KORVEL__.invoke('list_dir', { path: '/nowhere/at/all',
      sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: false })`);
    assert.equal(refused.error.code, 'notFound');

    // A listing of megabytes arrives whole as an argument of the page call, fetched from nowhere,
    // with names beyond ASCII intact.
    const large = join(home.home, 'large');
    mkdirSync(large);
    const largeCount = 6000;
    const names = [];
    for (let index = 0; index < largeCount; index += 1) names.push(`f${String(index).padStart(5, '0')}-é😀\u2028.dat`);
    for (const name of names) writeFileSync(join(large, name), '');
    const whole = await session.run(`async (path) => {
      const fetched = [];
      const original = window.fetch;
      window.fetch = (address, options) => (fetched.push(String(address)), original.call(window, address, options));
      try {
        const listing = await window.__KORVEL__.invoke('list_dir',
          { path, sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: false });
        return { fetched, names: listing.entries.map((entry) => entry.name) };
      } finally {
        window.fetch = original;
      }
    }`, large);
    assert.equal(whole.error, undefined, JSON.stringify(whole.error));
    assert.deepEqual(whole.value.fetched, []);
    assert.deepEqual(whole.value.names, names);

    // Texts reach the page in the order the back end sent them, a large one among small ones.
    const ordered = await session.run(`async () => {
      const heard = [];
      const big = 'é😀'.repeat(400000);
      await window.__KORVEL__.listen('order-test', (payload) => heard.push(payload.length > 10 ? payload === big : payload));
      await Promise.all(['a', big, 'c'].map((payload) => window.__KORVEL__.emit('order-test', payload)));
      await new Promise((resolve) => { const poll = () => (heard.length >= 3 ? resolve() : setTimeout(poll, 20)); poll(); });
      return heard;
    }`);
    assert.deepEqual(ordered.value, ['a', true, 'c']);

    // A frame, even one showing the program's own page, has no way to the bridge. Its texts would
    // reach the back end before a later one of the page, and an event it sent would reach the page
    // before that one's answer.
    const fromFrame = await session.run(`async (parent) => {
      const frame = document.createElement('iframe');
      frame.src = 'index.html?window=main';
      await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
      const bridge = frame.contentWindow.__KORVEL__;
      if (!bridge) return 'no bridge object in the frame';
      let heard = false;
      await window.__KORVEL__.listen('from-frame', () => (heard = true));
      const asked = bridge.invoke('create_dir', { parent, name: 'from-frame' }).then(() => 'answered', () => 'refused');
      bridge.emit('from-frame', null).catch(() => {});
      // The frame stays: taking out a frame that has just loaded the whole interface left the web
      // process spinning (WebKitGTK 2.50).
      const quiet = window.__KORVEL__.invoke('home_dir').then(() => (heard ? 'its event reached the page' : 'no answer'));
      return Promise.race([asked, quiet]);
    }`, shown);
    assert.equal(fromFrame.value, 'no answer');
    assert.equal(existsSync(join(shown, 'from-frame')), false);
    const stillAnswered = await session.run(`async () => window.__KORVEL__.invoke('home_dir')`);
    assert.equal(stillAnswered.value, home.home);

    // An event sent by the back end: a watched folder that changes.
    await session.run(`async (path) => {
      window.changed = [];
      await window.__KORVEL__.listen('dir-changed', (payload) => window.changed.push(payload));
      return window.__KORVEL__.invoke('watch_dir', { pane: 'left', path });
    }`, shown);
    writeFileSync(join(shown, 'c.txt'), 'new');
    await waitFor(async () => (await session.run(`async (path) => window.changed.includes(path)`, shown)).value,
      'dir-changed for the watched folder', 15000);

    // Page storage goes to the user's data folder, never elsewhere in the home.
    await session.run(`async () => localStorage.setItem('korvel.desktop-test', 'kept')`);
    const storage = join(home.env.XDG_DATA_HOME, 'dev.korvel.files');
    await waitFor(() => files(storage).some((path) => /localstorage/i.test(path)), 'local storage on disk', 15000);

    // A screenshot of the main window for whoever looks at the run.
    const png = Buffer.from(await session.call('GET', '/screenshot'), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 800]);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'desktop-main-window.png'), png);

    // The settings window, then closing the main window closes it and ends the process.
    const opened = await session.run(`async () => window.__KORVEL__.invoke('open_settings', { tab: 'general' })`);
    assert.equal(opened.value, null, JSON.stringify(opened.error));
    const settings = await waitFor(() => displayWindows(display).find((window) => window.title === 'Settings'),
      'the settings window');
    assert.deepEqual([settings.width, settings.height], [720, 560]);
    const labels = async () => [...(await session.run(`async () => window.__KORVEL__.invoke('plugin:window|get_all_windows')`)).value].sort();
    assert.deepEqual(await labels(), ['main', 'settings']);

    // Closing the settings window alone leaves the main window and the program running.
    await session.run(`async () => window.__KORVEL__.invoke('plugin:window|close', { label: 'settings' })`);
    await waitFor(() => !displayWindows(display).some((window) => window.title === 'Settings'), 'the settings window to close');
    assert.deepEqual(await labels(), ['main']);
    assert.ok(isRunning(session.korvel));
    await session.run(`async () => window.__KORVEL__.invoke('open_settings', { tab: null })`);
    await waitFor(() => displayWindows(display).find((window) => window.title === 'Settings'), 'the settings window again');

    // The driver sees the settings page too: it carries its own label, and asking for a tab while
    // it is open sends it "settings-tab" instead of opening another window.
    const mainHandle = await session.call('GET', '/window');
    const settingsHandle = await waitFor(async () =>
      (await session.call('GET', '/window/handles')).find((handle) => handle !== mainHandle), 'the settings page');
    await session.call('POST', '/window', { handle: settingsHandle });
    const settingsPage = await waitFor(async () => {
      const page = (await session.run(`async () => document.readyState === 'complete' && window.__KORVEL__ &&
        { href: location.href, label: window.__KORVEL__.windowLabel }`)).value;
      return page || null;
    }, 'the settings page to load');
    assert.match(settingsPage.href, /^korvel:\/\/localhost\/index\.html\?window=settings$/);
    assert.equal(settingsPage.label, 'settings');
    await session.run(`async () => { window.tabs = [];
      await window.__KORVEL__.listen('settings-tab', (tab) => window.tabs.push(tab)); }`);
    await session.call('POST', '/window', { handle: mainHandle });
    await session.run(`async () => window.__KORVEL__.invoke('open_settings', { tab: 'updates' })`);
    assert.deepEqual(await labels(), ['main', 'settings']);
    await session.call('POST', '/window', { handle: settingsHandle });
    assert.deepEqual(await waitFor(async () => {
      const tabs = (await session.run(`async () => window.tabs`)).value;
      return tabs.length ? tabs : null;
    }, 'settings-tab in the settings page', 10000), ['updates']);
    await session.call('POST', '/window', { handle: mainHandle });

    // Closed a moment after the script has answered, so the driver hears the answer first.
    await session.call('POST', '/execute/sync', {
      script: `setTimeout(() => window.__KORVEL__.invoke('plugin:window|close').catch(() => {}), 100); return true;`,
      args: [],
    });
    await waitFor(() => !isRunning(session.korvel), 'the program to end', 20000);
    assert.deepEqual(displayWindows(display).filter((window) => ['Korvel', 'Settings'].includes(window.title)), []);
    await session.stop();

    // A second run finds what the first one stored.
    session = await startSession(korvelBinary(), env);
    await pageReady(session);
    const kept = await session.run(`async () => localStorage.getItem('korvel.desktop-test')`);
    assert.equal(kept.value, 'kept');

    // A page of another origin in the window is refused whatever it asks.
    await session.call('POST', '/url', { url: 'data:text/html,<title>elsewhere</title>' });
    const foreign = await session.run(`async (parent) => {
      const answers = [];
      // Both refusals, or whatever came within 20 s: the assertion below tells which.
      const both = new Promise((resolve) => {
        window.__KORVEL__ = { receive: (text) => answers.push(JSON.parse(text)) === 2 && resolve() };
        setTimeout(resolve, 20000);
      });
      const ask = (id, cmd, args) => document.dispatchEvent(new CustomEvent('korvel-bridge',
        { detail: JSON.stringify({ id, cmd, args }) }));
      ask(1, 'create_dir', { parent, name: 'from-elsewhere' });
      ask(2, 'plugin:event|emit', { event: 'prefs-changed', payload: null });
      await both;
      // Anything sent after them would come before the refusal of a third request.
      const third = new Promise((resolve) => {
        window.__KORVEL__ = { receive: (text) => (JSON.parse(text).id === 3 ? resolve() : answers.push(JSON.parse(text))) };
      });
      ask(3, 'home_dir');
      await third;
      return answers;
    }`, shown);
    assert.deepEqual(foreign.value, [
      { id: 1, err: 'Command create_dir not allowed by ACL' },
      { id: 2, err: 'Command plugin:event|emit not allowed by ACL' },
    ]);
    assert.equal(existsSync(join(shown, 'from-elsewhere')), false);
  } finally {
    if (session) await session.close();
    if (session && isRunning(session.korvel)) process.kill(session.korvel, 'SIGKILL');
    await stop();
    home.cleanup();
  }
});
