import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from '../src/main/stores/app.svelte';
import { JobsStore, busyListingMs } from '../src/main/stores/jobs.svelte';
import type { UndoStore } from '../src/main/stores/undo.svelte';
import { PrefsStore } from '../src/shared/prefs.svelte';
import { FakeFolders, settle } from './support/fake-folders';
import { MemoryStorage } from './support/fake-bridge';
import { reconnectedEvent } from '../src/shared/bridge';

const tree = {
  '/home': ['a/', 'b/', 'Docs/', '.cache'],
  '/home/a': ['x.txt'],
  '/home/b': [],
  '/home/Docs': [],
};

const builtins = [
  { id: 'home', name: 'user', path: '/home' },
  { id: 'documents', name: 'Documents', path: '/home/Docs' },
  { id: 'downloads', name: 'Downloads', path: '/home/Downloads' },
];

function setup(state: unknown = null, stored: Record<string, unknown> | null = null) {
  const fake = new FakeFolders(tree);
  const storage = new MemoryStorage();
  if (state !== null) storage.items.set('korvel.state.v1', typeof state === 'string' ? state : JSON.stringify(state));
  if (stored !== null) storage.items.set('korvel.prefs.v1', JSON.stringify(stored));
  const prefs = new PrefsStore({ storage, bridge: null });
  const app = new AppStore({ api: fake.api, bridge: fake.bridge, prefs, storage });
  return { fake, storage, prefs, app };
}

const side = (path: string) => ({ tabs: [{ path, sort: { key: 'name', descending: false, foldersFirst: true } }], index: 0 });

describe('AppStore saved state', () => {
  it('clamps and migrates what older versions saved', async () => {
    const { app, prefs } = setup(
      {
        zoom: 4.6,
        layout: { sidebar: 500, split: 'wide', terminal: 10 },
        columns: { size: 76, modified: 150, kind: 100 },
        favorites: ['/home/a', 7],
        showHidden: true,
        showGit: false,
        left: { path: '/home/a', sort: { key: 'size', descending: true, foldersFirst: true } },
        active: 'right',
      },
      { showGit: true },
    );
    await app.init();
    expect(app.zoom).toBe(4);
    expect(app.layout).toEqual({ split: 0.5, sidebar: 360, preview: 264, terminal: 90 });
    expect(app.columns).toEqual({ size: 90, modified: 150, kind: 100 });
    expect(app.pinned).toEqual([{ path: '/home/a', dir: true }]);
    expect(prefs.showHidden).toBe(true);
    expect(prefs.showGit).toBe(true);
    expect(app.activeId).toBe('right');
    expect(app.left.path).toBe('/home/a');
    expect(app.left.sort.key).toBe('size');
    expect(app.right.path).toBe('/home');
  });

  it.each([
    ['missing', null],
    ['not JSON', '{broken'],
    ['not an object', '[]'],
  ])('starts with the defaults when the state is %s', async (_, state) => {
    const { app } = setup(state);
    await app.init();
    expect(app.activeId).toBe('left');
    expect([app.showPreview, app.showSidebar, app.showTerminal, app.zoom]).toEqual([false, true, false, 1]);
    expect(app.left.path).toBe('/home');
  });

  it('starts both sides at the root folder, saying why once, when the home folder cannot be found', async () => {
    const { app, fake } = setup();
    fake.folders.set('/', ['home/']);
    fake.bridge.on('home_dir', () => {
      throw { code: 'notFound', message: 'HOME is not set' };
    });
    await app.init();
    expect([app.left.path, app.right.path]).toEqual(['/', '/']);
    expect([app.left.error, app.right.error]).toEqual([null, null]);
    expect(app.home).toBe('/');
    expect(app.toasts.map((toast) => toast.message)).toEqual([
      'Your home folder can’t be found (HOME is not set), so both panes start at the root folder “/”.',
    ]);
  });

  it('opens both sides at home when asked to, still restoring sizes and favorites', async () => {
    const saved = { left: side('/home/a'), right: side('/home/b'), layout: { preview: 300 }, pinned: [{ path: '/home/b', dir: true }, { bogus: 1 }] };
    const { app } = setup(saved, { startIn: 'home' });
    await app.init();
    expect([app.left.path, app.right.path]).toEqual(['/home', '/home']);
    expect(app.layout.preview).toBe(300);
    expect(app.pinned).toEqual([{ path: '/home/b', dir: true }]);
  });

  it('saves a snapshot that reads back the same', async () => {
    const { app, storage } = setup({ left: side('/home/a'), right: side('/home/b'), hiddenPlaces: ['music', 3] });
    await app.init();
    app.setLayout('split', 0.1);
    app.save(app.snapshot());
    const saved = JSON.parse(storage.items.get('korvel.state.v1') ?? '');
    expect(saved).toMatchObject({ left: side('/home/a'), right: side('/home/b'), active: 'left', hiddenPlaces: ['music'] });
    expect(saved.layout.split).toBe(0.15);
    storage.failWrites = true;
    expect(() => app.save(app.snapshot())).not.toThrow();
  });
});

describe('AppStore events', () => {
  it('refreshes the pane that shows a changed folder, or its git state for its repository', async () => {
    const { app, fake } = setup({ left: side('/home/a'), right: side('/home/b') });
    fake.bridge.on('git_status', (args) =>
      args?.path === '/home/b' ? { root: '/home', gitDir: '/home/.git', branch: 'main', detached: false, ahead: 0, behind: 0, entries: {} } : null,
    );
    await app.init();
    await settle();
    const before = fake.calls('list_dir').length;
    fake.bridge.deliver('dir-changed', '/home/a');
    await settle();
    expect(fake.calls('list_dir').slice(before).map((args) => args?.path)).toEqual(['/home/a']);
    const gitCalls = fake.calls('git_status').length;
    fake.bridge.deliver('dir-changed', '/home/.git');
    await settle();
    expect(fake.calls('git_status').slice(gitCalls).map((args) => args?.path)).toEqual(['/home/b']);
    expect(fake.calls('list_dir').length).toBe(before + 1);
  });

  it('lists a folder a job is changing when the job ends, and at most once a second before', async () => {
    vi.useFakeTimers();
    try {
      const fake = new FakeFolders(tree);
      const storage = new MemoryStorage();
      storage.items.set('korvel.state.v1', JSON.stringify({ left: side('/home/a'), right: side('/home/b') }));
      const prefs = new PrefsStore({ storage, bridge: null });
      let jobs: JobsStore | null = null;
      const app = new AppStore({ api: fake.api, bridge: fake.bridge, prefs, storage, listingCanWait: (folder) => jobs!.listingCanWait(folder) });
      jobs = new JobsStore({ api: fake.api, bridge: fake.bridge, pane: (which) => app.pane(which), toast: () => {}, undo: () => ({ recordJob() {} }) as unknown as UndoStore });
      await app.init();
      await jobs.init();
      await settle();
      const listed = (path: string) => fake.calls('list_dir').filter((args) => args?.path === path).length;
      const before = { a: listed('/home/a'), b: listed('/home/b') };
      fake.bridge.deliver('job-started', { id: 1, kind: 'copy', sources: ['/home/Docs/x.txt'], destination: '/home/b' });
      for (let news = 0; news < 4; news += 1) {
        await vi.advanceTimersByTimeAsync(200);
        fake.bridge.deliver('dir-changed', '/home/b');
        await settle();
      }
      expect(listed('/home/b')).toBe(before.b);
      // A folder no job changes is listed at once.
      fake.bridge.deliver('dir-changed', '/home/a');
      await settle();
      expect(listed('/home/a')).toBe(before.a + 1);
      // A long job still shows what arrives, once a second.
      await vi.advanceTimersByTimeAsync(busyListingMs - 800);
      fake.bridge.deliver('dir-changed', '/home/b');
      await settle();
      expect(listed('/home/b')).toBe(before.b + 1);
      fake.bridge.deliver('dir-changed', '/home/b');
      await settle();
      expect(listed('/home/b')).toBe(before.b + 1);
      fake.bridge.deliver('job-finished', { id: 1, status: 'done', error: null, outcome: null });
      await settle();
      expect(listed('/home/b')).toBe(before.b + 2);
      // Once the job has ended, news is listed at once again.
      fake.bridge.deliver('dir-changed', '/home/b');
      await settle();
      expect(listed('/home/b')).toBe(before.b + 3);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(['volumes-changed', reconnectedEvent])('reloads places and both panes, watching them again, on %s', async (event) => {
    const { app, fake } = setup();
    await app.init();
    await settle();
    const places = fake.calls('places').length;
    const lists = fake.calls('list_dir').length;
    const watches = fake.calls('watch_dir').length;
    fake.bridge.deliver(event);
    await settle();
    expect(fake.calls('places').length).toBe(places + 1);
    expect(fake.calls('list_dir').length).toBe(lists + 2);
    expect(fake.calls('watch_dir').length).toBe(watches + 2);
  });

  it('shows hidden files in both panes when another window changes the hidden-files preference', async () => {
    const { app, fake, storage, prefs } = setup();
    await app.init();
    const lists = fake.calls('list_dir').length;
    expect(app.left.visible.map((row) => row.name)).toEqual(['a', 'b', 'Docs']);
    storage.items.set('korvel.prefs.v1', '{"showHidden":true}');
    prefs.reload();
    await settle();
    expect(fake.calls('list_dir').slice(lists).map((args) => args?.showHidden)).toEqual([true, true]);
    for (const pane of [app.left, app.right]) expect(pane.visible.map((row) => row.name)).toEqual(['a', 'b', 'Docs', '.cache']);
  });
});

describe('AppStore toasts', () => {
  afterEach(() => vi.useRealTimers());

  it('keeps information 3 s and errors 6 s, numbered from 1', () => {
    vi.useFakeTimers();
    const { app } = setup();
    app.toast('info', 'Copied');
    app.error({ code: 'io', message: 'Disk full' });
    app.error('Plain text');
    expect(app.toasts).toEqual([
      { id: 1, kind: 'info', message: 'Copied' },
      { id: 2, kind: 'error', message: 'Disk full' },
      { id: 3, kind: 'error', message: 'Plain text' },
    ]);
    app.dismiss(3);
    vi.advanceTimersByTime(3_000);
    expect(app.toasts.map((toast) => toast.id)).toEqual([2]);
    vi.advanceTimersByTime(3_000);
    expect(app.toasts).toEqual([]);
  });

  it('shows a failed places answer as an error toast', async () => {
    const { app, fake } = setup();
    fake.bridge.on('places', () => Promise.reject({ code: 'io', message: 'No disks' }));
    await app.refreshPlaces();
    expect(app.toasts.map((toast) => toast.message)).toEqual(['No disks']);
  });
});

describe('AppStore favorites', () => {
  async function withPlaces(state: unknown = null) {
    const context = setup(state);
    context.fake.bridge.on('places', () => ({ favorites: builtins, volumes: [] }));
    await context.app.refreshPlaces();
    return context;
  }
  const keys = (app: AppStore) => app.sidebarFavorites.map((row) => row.key);

  it('lists built-in favorites, then pinned items; hides and restores built-ins', async () => {
    const { app } = await withPlaces();
    app.pin([{ path: '/home/a', dir: true }, { path: '/home/a', dir: true }, { path: '/home/Docs', dir: true }]);
    expect(keys(app)).toEqual(['place:home', 'place:documents', 'place:downloads', 'path:/home/a']);
    expect(app.sidebarFavorites[3]).toEqual({ key: 'path:/home/a', name: 'a', path: '/home/a', place: null, dir: true });
    app.unpin('place:documents');
    app.unpin('path:/home/a');
    expect(keys(app)).toEqual(['place:home', 'place:downloads']);
    app.pin([{ path: '/home/Docs', dir: true }]);
    expect(keys(app)).toEqual(['place:home', 'place:documents', 'place:downloads']);
    app.unpin('place:home');
    app.restoreFavorites();
    expect(app.hiddenPlaces).toEqual([]);
  });

  it.each([
    ['down past the next row', 'place:home', 2, ['place:documents', 'place:home', 'place:downloads', 'path:/p']],
    ['to the end', 'place:home', 4, ['place:documents', 'place:downloads', 'path:/p', 'place:home']],
    ['up to the top', 'path:/p', 0, ['path:/p', 'place:home', 'place:documents', 'place:downloads']],
    ['onto its own place', 'place:documents', 2, ['place:home', 'place:documents', 'place:downloads', 'path:/p']],
  ])('moves a favorite %s', async (_, key, index, order) => {
    const { app } = await withPlaces({ pinned: [{ path: '/p', dir: true }] });
    await app.init();
    app.moveFavorite(key, index);
    expect(keys(app)).toEqual(order);
    expect(app.pinned).toHaveLength(4);
  });

  it('keeps a hidden built-in hidden when the rows are moved', async () => {
    const { app } = await withPlaces({ pinned: [{ path: '/p', dir: true }], hiddenPlaces: ['documents'] });
    await app.init();
    app.moveFavorite('path:/p', 0);
    expect(keys(app)).toEqual(['path:/p', 'place:home', 'place:downloads']);
    app.restoreFavorites();
    expect(keys(app)).toEqual(['path:/p', 'place:home', 'place:documents', 'place:downloads']);
  });

  it('finds the volume with the longest path that holds a location', async () => {
    const { app, fake } = setup();
    const volume = (path: string) => ({ name: path, path, total: 1, available: 1, removable: false, ejectable: false });
    fake.bridge.on('places', () => ({ favorites: [], volumes: [volume('/'), volume('/media/usb'), volume('/media/usb2/')] }));
    await app.refreshPlaces();
    expect(app.volumeOf('/media/usb/x')?.path).toBe('/media/usb');
    expect(app.volumeOf('/media/usb')?.path).toBe('/media/usb');
    expect(app.volumeOf('/media/usbx')?.path).toBe('/');
    expect(app.volumeOf('/media/usb2/a')?.path).toBe('/media/usb2/');
    expect(app.volumeOf('sftp://h/x')).toBeNull();
  });
});

describe('AppStore tabs and panes', () => {
  it('ends editing on the side whose tab changes, but not for background tabs', async () => {
    const { app } = setup({ left: side('/home/a'), right: side('/home/b') });
    await app.init();
    app.editingLocation = 'left';
    app.renaming = { pane: 'left', path: '/home/a/x.txt' };
    await app.newTab('left', '/home', true);
    expect(app.editingLocation).toBe('left');
    expect(app.sides.left.tabs).toHaveLength(2);
    await app.newTab('right', '/home');
    expect(app.activeId).toBe('right');
    expect(app.renaming).not.toBeNull();
    await app.showTab('left', 1);
    expect(app.editingLocation).toBeNull();
    expect(app.renaming).toBeNull();
    expect(app.active.path).toBe('/home');
  });

  it('toasts a tab that cannot be opened or reopened', async () => {
    const { app } = setup();
    await app.init();
    await app.newTab('left', '/nowhere');
    expect(app.toasts.map((toast) => toast.kind)).toEqual(['error']);
    expect(app.closeTab()).toBe(false);
  });

  it('swaps and mirrors the panes', async () => {
    const { app } = setup({ left: side('/home/a'), right: side('/home/b') });
    await app.init();
    await app.swapPanes();
    expect([app.left.path, app.right.path]).toEqual(['/home/b', '/home/a']);
    app.switchPane();
    await app.mirror();
    expect(app.left.path).toBe('/home/a');
  });

  it('flips hidden files through the preferences and reloads both panes together', async () => {
    const { app, fake, prefs } = setup();
    await app.init();
    const lists = fake.calls('list_dir').length;
    expect(app.left.listing?.hiddenCount).toBe(1);
    await app.toggleHidden();
    expect(prefs.showHidden).toBe(true);
    expect(fake.calls('list_dir').slice(lists).map((args) => args?.showHidden)).toEqual([true, true]);
    expect(app.left.listing?.hiddenCount).toBe(0);
    expect(app.right.visible.map((row) => row.name)).toContain('.cache');
  });

  it('rounds and clamps the zoom level', () => {
    const { app } = setup();
    app.setZoom(-3);
    expect(app.zoom).toBe(0);
    app.setZoom(2.4);
    expect(app.zoom).toBe(2);
    app.setZoom(Number.NaN);
    expect(app.zoom).toBe(2);
  });
});
