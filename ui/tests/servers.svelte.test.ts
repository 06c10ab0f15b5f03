import { describe, expect, it } from 'vitest';
import { createBackendApi } from '../src/shared/api';
import { parseServerUrl, typedLocation, withoutPassword } from '../src/shared/address';
import { ServersStore, serversKey } from '../src/main/stores/servers.svelte';
import type { ServerPane, ServersHost } from '../src/main/stores/servers.svelte';
import { FakeBridge, MemoryStorage } from './support/fake-bridge';
import { FakeFolders, settle } from './support/fake-folders';
import { Pane as FolderPane } from '../src/main/stores/pane.svelte';

class Pane implements ServerPane {
  constructor(public path: string) {}
  async navigate(path: string): Promise<boolean> {
    this.path = path;
    return true;
  }
  beginNavigation() {
    return { current: true, go: (path: string) => this.navigate(path) };
  }
}

function hostOf(panes: Record<'left' | 'right', ServerPane>, toasts: string[] = []): ServersHost {
  return {
    activeId: 'left',
    home: '/home/u',
    pane: (side) => panes[side],
    newTab: async () => {},
    refreshPlaces: async () => {},
    toast: (_kind, message) => void toasts.push(message),
  };
}

function setup(stored?: string) {
  const bridge = new FakeBridge();
  const storage = new MemoryStorage();
  if (stored !== undefined) storage.items.set(serversKey, stored);
  const panes = { left: new Pane('sftp://h/srv'), right: new Pane('/tmp') };
  const toasts: string[] = [];
  const host = hostOf(panes, toasts);
  let n = 0;
  const servers = new ServersStore({ api: createBackendApi(bridge), bridge, storage, host: () => host, uuid: () => `id-${++n}` });
  return { bridge, storage, panes, toasts, servers };
}

describe('address helpers', () => {
  it.each([
    ['sftp://alice@h:2222/x', { user: 'alice', host: 'h', port: '2222' }],
    ['sftp://h', { user: null, host: 'h', port: null }],
    ['sftp://a@b@h/x', { user: 'a@b', host: 'h', port: null }],
    ['sftp://[::1]:22', { user: null, host: '[::1]', port: '22' }],
    ['smb://h/share', null],
  ])('parses %s', (url, parsed) => {
    expect(parseServerUrl(url)).toEqual(parsed);
  });

  it.each([
    ['x', 'sftp://h/a/b', 'sftp://h/a/b/x'],
    ['~/x', 'sftp://h/a/b', 'sftp://h/~/x'],
    ['~', 'sftp://h/a/b/', 'sftp://h/~'],
    ['/etc', 'sftp://h/a', 'sftp://h/etc'],
    ['SMB://nas/share', '/home', 'SMB://nas/share'],
    ['sftp://other/x', '/home', 'sftp://other/x'],
    ['docs', '/home', null],
  ])('types %s in %s', (text, pane, location) => {
    expect(typedLocation(text, pane)).toBe(location);
  });

  it('drops a password from an address', () => {
    expect(withoutPassword('sftp://alice:secret@h:22/x')).toBe('sftp://alice@h:22/x');
    expect(withoutPassword('smb://bob:pw@nas/share')).toBe('smb://bob@nas/share');
    expect(withoutPassword('sftp://alice@h/x')).toBe('sftp://alice@h/x');
    // An escaped colon is a password too: decoded, it reaches the mount tool as one.
    expect(withoutPassword('smb://bob%3Asecret@nas/share')).toBe('smb://bob@nas/share');
    expect(withoutPassword('https://u%3apw@dav/x')).toBe('https://u@dav/x');
  });
});

describe('ServersStore', () => {
  it('keeps only well-formed saved records', async () => {
    const { servers } = setup(JSON.stringify([{ id: 'a', name: 'A', url: 'sftp://h' }, { id: 3, url: 'x' }, 'no']));
    await servers.init();
    expect(servers.saved).toEqual([{ id: 'a', name: 'A', url: 'sftp://h' }]);
    const broken = setup('{not json');
    await broken.servers.init();
    expect(broken.servers.saved).toEqual([]);
  });

  it('saves without the password and replaces by id', async () => {
    const { servers, storage } = setup();
    await servers.init();
    const first = servers.save({ name: 'Box', url: 'sftp://u:pw@box' });
    expect(first).toEqual({ id: 'id-1', name: 'Box', url: 'sftp://u@box' });
    servers.save({ id: 'id-1', name: 'Box 2', url: 'sftp://box' });
    expect(JSON.parse(storage.items.get(serversKey)!)).toEqual([{ id: 'id-1', name: 'Box 2', url: 'sftp://box' }]);
    servers.remove(first);
    expect(JSON.parse(storage.items.get(serversKey)!)).toEqual([]);
  });

  it('strips a password found in saved state, from storage as well', async () => {
    const { servers, storage } = setup(JSON.stringify([{ id: 'a', name: 'NAS', url: 'smb://bob%3Asecret@nas/share' }]));
    await servers.init();
    expect(servers.saved).toEqual([{ id: 'a', name: 'NAS', url: 'smb://bob@nas/share' }]);
    expect(storage.items.get(serversKey)).not.toContain('secret');
  });

  it.each(['sftp://u:pw@h', 'smb://bob:secret@nas/share', 'smb://bob%3Asecret@nas/share', 'HTTPS://u:pw@dav/x'])(
    'refuses to open %s, which holds a password',
    async (address) => {
      const { servers, bridge, toasts } = setup();
      expect(await servers.open(address)).toBe(false);
      expect(bridge.calls).toEqual([]);
      expect(toasts).toEqual(['Server locations can’t hold a password. Leave it out, and Korvel asks for it when the server needs one.']);
    },
  );

  it('matches a connection by host, exact port text and a named user', () => {
    const { servers } = setup();
    servers.connected = ['sftp://alice@h:22', 'sftp://bob@h'];
    expect(servers.connectionOf({ id: '1', name: '', url: 'sftp://alice@h' })).toBeNull();
    expect(servers.connectionOf({ id: '2', name: '', url: 'sftp://h/x' })).toBe('sftp://bob@h');
    expect(servers.connectionOf({ id: '3', name: '', url: 'sftp://alice@h:22/x' })).toBe('sftp://alice@h:22');
    expect(servers.unsaved).toEqual(['sftp://alice@h:22', 'sftp://bob@h']);
  });

  it('sends a pane showing the server home before disconnecting', async () => {
    const { servers, panes, bridge } = setup();
    bridge.on('remote_connected', () => []);
    await servers.disconnect('sftp://h');
    expect(panes.left.path).toBe('/home/u');
    expect(panes.right.path).toBe('/tmp');
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['remote_disconnect', 'remote_connected']);
  });

  it('sends panes home when their server leaves the connected list, and only those', async () => {
    const { servers, panes, bridge } = setup();
    // A page that starts while servers are connected learns of them at once.
    bridge.on('remote_connected', () => ['sftp://h']);
    await servers.init();
    expect(servers.connected).toEqual(['sftp://h']);
    panes.right.path = 'sftp://other/x';
    bridge.deliver('servers-changed', ['sftp://h', 'sftp://other']);
    expect(panes.left.path).toBe('sftp://h/srv');
    bridge.deliver('servers-changed', ['sftp://other']);
    await settle();
    expect(servers.connected).toEqual(['sftp://other']);
    expect(panes.left.path).toBe('/home/u');
    expect(panes.right.path).toBe('sftp://other/x');
  });

  it('leaves a pane that the user took elsewhere while its server connected', async () => {
    const fake = new FakeFolders({ '/home': [], '/home/u': [], 'sftp://h/srv': [] });
    const hooks = { showHidden: () => false, showGit: () => false, onError: () => {}, onNotice: () => {} };
    const panes = { left: new FolderPane('left', fake.api, hooks), right: new FolderPane('right', fake.api, hooks) };
    await panes.left.navigate('/home');
    let connected = (_root: string) => {};
    fake.bridge.on('remote_connect', () => new Promise<string>((resolve) => (connected = resolve)));
    const host = hostOf(panes);
    const servers = new ServersStore({ api: fake.api, bridge: fake.bridge, storage: null, host: () => host });
    const opened = servers.open('sftp://h/srv');
    await settle();
    await panes.left.navigate('/home/u');
    connected('sftp://h/srv');
    expect(await opened).toBe(false);
    expect(panes.left.path).toBe('/home/u');
    expect(fake.calls('list_dir').map((args) => args?.path)).not.toContain('sftp://h/srv');
  });

  it('is silent when the user declined a log-in question', async () => {
    const { servers, bridge, toasts } = setup();
    bridge.on('remote_connect', () => Promise.reject({ code: 'cancelled', message: 'Cancelled' }));
    expect(await servers.open('sftp://h')).toBe(false);
    expect(toasts).toEqual([]);
    expect(servers.connecting.size).toBe(0);
  });
});
