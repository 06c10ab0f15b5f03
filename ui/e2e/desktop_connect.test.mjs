// The connect sheet in the desktop window, driven through WebKitWebDriver with the driver's own
// keys: an address typed key by key into Server is split into the fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chord, element, keys, typeKeys, waitFor, which, withMainWindow } from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

const fields = `async () => {
  const sheet = document.querySelector('[role="dialog"]');
  const value = (id) => sheet.querySelector('#' + id).value;
  return { kind: value('connect-protocol'), server: value('connect-server'), user: value('connect-user'),
    port: value('connect-port'), path: value('connect-path'),
    connect: !sheet.querySelector('button[type="submit"]').disabled };
}`;

test('an address typed key by key into Server in the desktop window is split into the fields', { skip, timeout: 180000 }, () =>
  withMainWindow(async (session) => {
    await session.call('POST', `/element/${await element(session, '[role="grid"][data-pane="left"]')}/click`, {});
    await chord(session, keys.Control, 'k');
    await waitFor(async () => (await session.run(`async () => document.activeElement?.id === 'connect-server'`)).value, 'the connect sheet');

    await typeKeys(session, 'sftp://alice@127.0.0.1:2222/srv/data');
    assert.deepEqual((await session.run(fields)).value, {
      kind: 'sftp', server: 'sftp://alice@127.0.0.1:2222/srv/data', user: 'alice', port: '2222', path: '/srv/data', connect: true,
    });
    await typeKeys(session, keys.Tab);
    assert.equal((await session.run(fields)).value.server, '127.0.0.1');
  }));
