// How the desktop host hands its texts to the page: through the program's web process extension,
// from shared memory, or, in a web process that has no extension, as the arguments of a page
// function. Either way the page gets every text whole, in the order the back end sent it, and a
// frame gets none of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { childrenOf, desktopEnv, showLeft, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';

const missing = ['Xvfb', 'xwininfo', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

// Whether a process under the program (its web processes) has the extension loaded.
function extensionLoaded(pid) {
  const walk = (parent) => childrenOf(parent).flatMap((child) => [child, ...walk(child)]);
  return walk(pid).some((child) => {
    try {
      return readFileSync(`/proc/${child}/maps`, 'utf8').includes('/korvel-web-extension.so');
    } catch {
      return false;
    }
  });
}

const sort = { key: 'name', descending: false, foldersFirst: true };

for (const [way, extra, loaded] of [
  ['through the web process extension', {}, true],
  ['from a web process without the extension', { KORVEL_TEST_NO_WEB_EXTENSION: '1' }, false],
]) {
  test(`texts reach the desktop page whole and in order ${way}`, { skip, timeout: 180000 }, async () => {
    const home = makeTempHome();
    const { display, stop } = await startDisplay();
    let session;
    try {
      // Some 250 bytes an entry: a listing of several megabytes, its names beyond ASCII, one of
      // them not UTF-8 at all.
      const large = join(home.home, 'large');
      mkdirSync(large);
      const names = [];
      for (let index = 0; index < 14000; index += 1) names.push(`f${String(index).padStart(5, '0')}-é😀\u2028.dat`);
      for (const name of names) writeFileSync(join(large, name), '');
      writeFileSync(Buffer.concat([Buffer.from(`${large}/g-`), Buffer.from([0xff, 0xc3]), Buffer.from('.dat')]), '');

      session = await startSession(korvelBinary(), { ...desktopEnv(home, display), ...extra });
      await waitFor(async () => (await session.run(`async () => document.readyState === 'complete' && !!window.__KORVEL__`)).value,
        'the main page');
      assert.equal(extensionLoaded(session.korvel), loaded);

      // Through the extension a listing's entries come as the columns the interface keeps of
      // them, beside the rest of the answer's text; its entries are made of them when read.
      const listed = await session.run(`async (path, sort) => {
        const listing = await window.__KORVEL__.invoke('list_dir', { path, sort, showHidden: false });
        return { names: listing.entries.map((entry) => entry.name), columns: listing.columns !== undefined,
          bytes: JSON.stringify(listing).length };
      }`, large, sort);
      assert.equal(listed.error, undefined, JSON.stringify(listed.error));
      assert.equal(listed.value.columns, loaded);
      assert.ok(listed.value.bytes > 3_000_000, `${listed.value.bytes} bytes`);
      assert.deepEqual(listed.value.names, [...names, 'g-\uFFFD\uFFFD.dat']);

      // And the pane shows them, whichever way they came: awkward names, a name that is not
      // UTF-8, the hidden one left out.
      const odd = join(home.home, 'odd');
      mkdirSync(join(odd, 'Docs'), { recursive: true });
      const oddNames = ['quote"s.txt', 'back\\slash', 'tab\there', 'line\nbreak', 'é.txt', '😀.png', '.hidden'];
      for (const name of oddNames) writeFileSync(join(odd, name), name);
      writeFileSync(Buffer.concat([Buffer.from(`${odd}/bad-`), Buffer.from([0xff]), Buffer.from('.dat')]), '');
      await showLeft(session, odd);
      const rows = await session.run(`async () => [...document.querySelectorAll('[role="grid"][data-pane="left"] [role="row"][data-path]')]
        .map((row) => row.dataset.path)`);
      const shown = [join(odd, 'Docs'), ...[...oddNames.filter((name) => name !== '.hidden'), 'bad-\uFFFD.dat'].map((name) => join(odd, name))];
      assert.equal(rows.value[0], join(odd, 'Docs'));
      assert.deepEqual([...rows.value].sort(), shown.sort());

      // Large and small texts mixed, many of them in one hand-over.
      const heard = await session.run(`async () => {
        const heard = [];
        const big = (mark) => mark + 'é😀'.repeat(300000);
        const sent = ['a', big('B'), 'c', 'd', big('E'), '', 'g'];
        let allHeard;
        const everyOne = new Promise((resolve) => (allHeard = resolve));
        await window.__KORVEL__.listen('order-test', (payload) => {
          heard.push(payload);
          if (heard.length >= sent.length) allHeard();
        });
        await Promise.all(sent.map((payload) => window.__KORVEL__.emit('order-test', payload)));
        // A lost event ends the wait at a deadline far past any delivery, and fails the order check.
        await Promise.race([everyOne, new Promise((resolve) => setTimeout(resolve, 30000))]);
        return heard.map((payload, index) => payload === sent[index] ? 'same' : payload.slice(0, 8));
      }`);
      assert.deepEqual(heard.value, Array(7).fill('same'));

      // A frame showing the program's own page has a bridge object of its own, which hears nothing
      // of what the window's page is sent.
      const inFrame = await session.run(`async () => {
        const frame = document.createElement('iframe');
        frame.src = 'index.html?window=main';
        await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
        const bridge = frame.contentWindow.__KORVEL__;
        if (!bridge) return 'no bridge object in the frame';
        const received = [];
        bridge.receive = (text) => received.push(text);
        await window.__KORVEL__.listen('frame-test', () => {});
        await window.__KORVEL__.emit('frame-test', 'x'.repeat(2000000));
        await window.__KORVEL__.invoke('home_dir');
        return received;
      }`);
      assert.deepEqual(inFrame.value, []);
    } finally {
      if (session) await session.close();
      await stop();
      home.cleanup();
    }
  });
}
