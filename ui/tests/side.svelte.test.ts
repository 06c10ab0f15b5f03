import { describe, expect, it } from 'vitest';
import { Side } from '../src/main/stores/side.svelte';
import type { CommandError } from '../src/shared/types';
import { FakeFolders, settle } from './support/fake-folders';

const tree = {
  '/home': ['a/', 'b/', 'c/'],
  '/home/a': [],
  '/home/b': [],
  '/home/c': [],
};

function setup(folders: Record<string, string[]> = tree) {
  const fake = new FakeFolders(folders);
  const errors: CommandError[] = [];
  const side = new Side('right', fake.api, {
    showHidden: () => false,
    showGit: () => false,
    onError: (error) => errors.push(error),
    onNotice: () => {},
    home: () => '/home',
  });
  return { fake, side, errors };
}

const paths = (side: Side) => side.tabs.map((pane) => pane.path);

describe('Side', () => {
  it('restores the saved tabs, loading only the current one', async () => {
    const { fake, side } = setup();
    const sort = { key: 'size', descending: true, foldersFirst: false } as const;
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '' }, { path: '/home/b', sort }], index: 5 });
    expect(paths(side)).toEqual(['/home/a', '/home/b']);
    expect(side.index).toBe(1);
    expect(side.pane.sort).toEqual(sort);
    expect(fake.calls('list_dir').map((args) => args?.path)).toEqual(['/home/b']);
    expect(side.tabs[0].listing).toBeNull();
  });

  it('reads the older one-tab form and falls back to the home folder', async () => {
    const { side } = setup();
    await side.restore({ path: '/home/c', sort: { key: 'modified', descending: true, foldersFirst: true } });
    expect(paths(side)).toEqual(['/home/c']);
    expect(side.pane.sort.key).toBe('modified');
    await side.restore({ tabs: [{ path: '/vanished' }] });
    expect(side.pane.path).toBe('/home');
    await side.restore(null);
    expect(paths(side)).toEqual(['/home']);
  });

  it('opens a tab after the current one, in the background when asked', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '/home/b' }], index: 0 });
    expect(await side.open('/home/c', { background: true })).toBeNull();
    expect(paths(side)).toEqual(['/home/a', '/home/c', '/home/b']);
    expect(side.index).toBe(0);
    await side.open('/home');
    expect(paths(side)).toEqual(['/home/a', '/home', '/home/c', '/home/b']);
    expect(side.index).toBe(1);
  });

  it('removes a tab that cannot be opened, answers its error and goes back to the tab before', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '/home/b' }], index: 0 });
    const error = await side.open('/nowhere');
    expect(error?.code).toBe('notFound');
    expect(paths(side)).toEqual(['/home/a', '/home/b']);
    expect(side.index).toBe(0);
    expect(await side.open('/nowhere', { background: true })).not.toBeNull();
    expect(paths(side)).toEqual(['/home/a', '/home/b']);
    expect(side.index).toBe(0);
  });

  it('leaves a tab where the user took it while its first folder was still loading', async () => {
    const { fake, side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }] });
    fake.holding = true;
    const opened = side.open('/home/b');
    await settle();
    const moved = side.pane.navigate('/home/c');
    fake.release('newest');
    expect(await moved).toBe(true);
    expect(await opened).toBeNull();
    expect(paths(side)).toEqual(['/home/a', '/home/c']);
    expect(side.index).toBe(1);
  });

  it('sends a restored tab home only when its folder failed and the user had not moved it', async () => {
    const { fake, side } = setup();
    fake.holding = true;
    const restored = side.restore({ tabs: [{ path: '/vanished' }] });
    await settle();
    fake.holding = false;
    await side.pane.navigate('/home/c');
    fake.release();
    await restored;
    expect(side.pane.path).toBe('/home/c');
  });

  it('steps through the tabs both ways, wrapping around', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '/home/b' }, { path: '/home/c' }], index: 0 });
    await side.step(-1);
    expect(side.index).toBe(2);
    await side.step(1);
    expect(side.index).toBe(0);
    await side.step(4);
    expect(side.index).toBe(1);
    expect(side.pane.listing?.path).toBe('/home/b');
  });

  it('never closes the last tab, and moves the current index when an earlier tab closes', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }] });
    expect(side.close()).toBe(false);
    expect(side.canReopen).toBe(false);
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '/home/b' }, { path: '/home/c' }], index: 2 });
    expect(side.close(0)).toBe(true);
    expect(side.index).toBe(1);
    expect(side.pane.path).toBe('/home/c');
    expect(side.close(5)).toBe(false);
    expect(side.close()).toBe(true);
    await settle();
    expect(paths(side)).toEqual(['/home/b']);
    expect(side.pane.listing?.path).toBe('/home/b');
  });

  it('keeps the last 20 closed tabs and reopens them with their sort', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home' }] });
    for (let count = 1; count <= 21; count += 1) {
      await side.open(count === 1 ? '/home/c' : '/home/a', { background: true });
      expect(side.close(1)).toBe(true);
    }
    expect(side.closedTabs).toHaveLength(20);
    expect(side.closedTabs.some((record) => record.path === '/home/c')).toBe(false);
    await side.pane.setSort('size');
    await side.open('/home/b', { background: true });
    side.close(1);
    expect(await side.reopen()).toBeNull();
    expect(side.pane.path).toBe('/home/b');
    expect(side.pane.sort.key).toBe('size');
    expect(side.closedTabs).toHaveLength(19);
  });

  it('answers nothing when there is no closed tab to reopen', async () => {
    const { side } = setup();
    await side.restore(null);
    expect(await side.reopen()).toBeNull();
    expect(side.tabs).toHaveLength(1);
  });

  it('saves each tab’s path and sort with the current index', async () => {
    const { side } = setup();
    await side.restore({ tabs: [{ path: '/home/a' }, { path: '/home/b' }], index: 1 });
    expect(side.snapshot()).toEqual({
      tabs: [
        { path: '/home/a', sort: { key: 'name', descending: false, foldersFirst: true } },
        { path: '/home/b', sort: { key: 'name', descending: false, foldersFirst: true } },
      ],
      index: 1,
    });
  });
});
