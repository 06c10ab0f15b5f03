import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Pane } from '../src/main/stores/pane.svelte';
import type { PaneHooks } from '../src/main/stores/pane.svelte';
import type { CommandError } from '../src/shared/types';
import { FakeFolders, entry, settle } from './support/fake-folders';

function setup(folders: Record<string, string[]>, hooks: Partial<PaneHooks> = {}) {
  const fake = new FakeFolders(folders);
  const errors: CommandError[] = [];
  const notices: string[] = [];
  const pane = new Pane('left', fake.api, {
    showHidden: () => false,
    showGit: () => true,
    onError: (error) => errors.push(error),
    onNotice: (message) => notices.push(message),
    ...hooks,
  });
  return { fake, pane, errors, notices };
}

const tree = {
  '/': ['home/'],
  '/home': ['docs/', 'music/', 'notes.txt'],
  '/home/docs': ['a.txt', 'b.txt', 'c.txt', 'readme', 'report'],
  '/home/music': [],
};

const names = (pane: Pane) => pane.visible.map((row) => row.name);

describe('Pane loading', () => {
  it('shows only the latest answer when answers arrive out of order', async () => {
    const { fake, pane } = setup(tree);
    fake.holding = true;
    const first = pane.navigate('/home/docs');
    const second = pane.navigate('/home/music');
    expect(pane.loading).toBe(true);
    fake.release('newest');
    expect(await second).toBe(true);
    expect(await first).toBe(false);
    expect(pane.path).toBe('/home/music');
    expect(pane.loading).toBe(false);
    expect(pane.canBack).toBe(false);
  });

  it('drops a navigation that waited on an answer once a later one began, and only then', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home');
    const typed = pane.beginNavigation();
    // A refresh, or the folder's own change, is no move of the user's.
    await pane.refresh();
    expect(await typed.go('/home/docs')).toBe(true);
    for (const moveOn of [() => pane.navigate('/home/music'), () => pane.back(), () => pane.forward(), () => pane.up()]) {
      const waiting = pane.beginNavigation();
      const before = pane.path;
      await moveOn();
      expect(pane.path).not.toBe(before);
      expect(waiting.current).toBe(false);
      expect(await waiting.go('/home/docs')).toBe(false);
    }
    expect(pane.path).toBe('/home');
  });

  it('leaves a load that never answers at once: back, refreshed as its folder changes, the late answer dropped', async () => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home');
    await pane.navigate('/home/docs');
    fake.holding = true;
    const frozen = pane.navigate('/home/music');
    await settle();
    fake.holding = false;
    await pane.back();
    expect(pane.path).toBe('/home');
    expect(pane.loading).toBe(false);
    fake.folders.set('/home', ['docs/', 'music/', 'notes.txt', 'late.txt']);
    await pane.refresh();
    expect(names(pane)).toContain('late.txt');
    fake.release();
    expect(await frozen).toBe(false);
    expect(pane.path).toBe('/home');
    expect(pane.canForward).toBe(true);
  });

  it('keeps the listing and toasts when a later load fails, or shows the error without one', async () => {
    const { pane, errors } = setup(tree);
    expect(await pane.navigate('/nowhere')).toBe(false);
    expect(pane.error?.code).toBe('notFound');
    expect(pane.path).toBe('/nowhere');
    expect(errors).toEqual([]);
    await pane.navigate('/home');
    expect(pane.error).toBeNull();
    await pane.navigate('/gone');
    expect(pane.path).toBe('/home');
    expect(errors.map((error) => error.code)).toEqual(['notFound']);
  });

  it('asks with a copy of the sort and the hidden-files preference, then watches and measures', async () => {
    const { fake, pane } = setup(tree, { showHidden: () => true });
    await pane.navigate('/home');
    await settle();
    expect(fake.calls('list_dir')[0]).toEqual({ path: '/home', sort: { key: 'name', descending: false, foldersFirst: true }, showHidden: true });
    expect(fake.calls('watch_dir')).toEqual([{ pane: 'left', path: '/home' }]);
    expect(pane.space).toEqual({ total: 100, available: 40 });
  });

  it('drops a free-space answer for a folder the pane has left', async () => {
    const { fake, pane } = setup(tree);
    let answerDocs: (value: unknown) => void = () => {};
    fake.bridge.on('disk_space', (args) =>
      args?.path === '/home/docs' ? new Promise((resolve) => (answerDocs = resolve)) : { total: 9, available: 1 },
    );
    await pane.navigate('/home/docs');
    await pane.navigate('/home/music');
    await settle();
    answerDocs({ total: 100, available: 99 });
    await settle();
    expect(pane.space).toEqual({ total: 9, available: 1 });
  });

  it('does not watch a folder while the pane is not its side’s current tab', async () => {
    const { fake, pane } = setup(tree, { isShown: () => false });
    await pane.navigate('/home');
    await settle();
    expect(fake.calls('watch_dir')).toEqual([]);
    expect(fake.calls('watch_repo')).toEqual([]);
  });
});

describe('Pane history', () => {
  it('adds no entry for the folder already shown; up and back select the folder left', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home');
    await pane.navigate('/home');
    expect(pane.canBack).toBe(false);
    await pane.navigate('/home/docs');
    expect(pane.canBack).toBe(true);
    await pane.up();
    expect(pane.path).toBe('/home');
    expect(pane.cursorEntry?.path).toBe('/home/docs');
    expect([...pane.selection]).toEqual(['/home/docs']);
    await pane.navigate('/home/music');
    await pane.back();
    expect(pane.path).toBe('/home');
    expect([...pane.selection]).toEqual(['/home/music']);
    expect(pane.canForward).toBe(true);
    await pane.forward();
    expect(pane.path).toBe('/home/music');
    expect(pane.canForward).toBe(false);
  });

  it('drops the forward part of the history on a new navigation', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home');
    await pane.navigate('/home/docs');
    await pane.back();
    await pane.navigate('/home/music');
    expect(pane.canForward).toBe(false);
    await pane.back();
    expect(pane.path).toBe('/home');
    await pane.back();
    expect(pane.path).toBe('/home');
  });
});

describe('Pane refresh', () => {
  it('keeps the selection that still exists and the cursor on its entry or its row', async () => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home/docs');
    pane.moveCursor(1);
    pane.moveCursor(4, { toggle: true });
    fake.folders.set('/home/docs', ['0.txt', 'a.txt', 'b.txt', 'readme']);
    await pane.refresh();
    expect(pane.cursorEntry?.name).toBe('readme');
    expect([...pane.selection]).toEqual(['/home/docs/b.txt']);
    fake.folders.set('/home/docs', ['0.txt', 'a.txt']);
    await pane.refresh();
    expect(pane.cursor).toBe(1);
    expect([...pane.selection]).toEqual([]);
  });

  it.each([
    ['a few selected', 3],
    ['more selected than are looked up one by one', 150],
  ])('keeps the selection of a path shown twice, and its targets, with %s', async (_, selectedCount) => {
    const many = Array.from({ length: 200 }, (_, index) => `f${String(index).padStart(3, '0')}`);
    const { fake, pane } = setup({ '/home/many': ['bad\uFFFD', 'bad\uFFFD', ...many] });
    await pane.navigate('/home/many');
    pane.moveCursor(0);
    pane.moveCursor(selectedCount - 1, { extend: true });
    fake.folders.set('/home/many', ['a', 'bad\uFFFD', ...many, 'bad\uFFFD']);
    await pane.refresh();
    expect(pane.selection.size).toBe(selectedCount - 1);
    const rows = pane.targets().map((target) => target.path);
    expect(rows.filter((path) => path === '/home/many/bad\uFFFD')).toHaveLength(2);
    expect(rows).toHaveLength(selectedCount);
    expect(pane.cursorEntry?.path).toBe(`/home/many/${many[selectedCount - 3]}`);
    pane.filter = 'bad';
    expect(pane.targets().map((target) => pane.visible.indexOfPath(target.path))).toEqual([0, 0]);
  });

  it('climbs out of a vanished folder quietly, without a history entry', async () => {
    const folders = { ...tree, '/home/docs/deep': ['x'], '/home/docs/deep/er': ['y'] };
    const { fake, pane, errors } = setup(folders);
    await pane.navigate('/home');
    await pane.navigate('/home/docs/deep/er');
    fake.folders.delete('/home/docs/deep/er');
    fake.folders.delete('/home/docs/deep');
    fake.folders.delete('/home/docs');
    await pane.refresh();
    expect(pane.path).toBe('/home');
    expect(errors).toEqual([]);
    expect(fake.calls('list_dir').map((args) => args?.path).slice(-4)).toEqual([
      '/home/docs/deep/er',
      '/home/docs/deep',
      '/home/docs',
      '/home',
    ]);
    await pane.back();
    expect(pane.path).toBe('/home');
  });

  it('stops climbing at a failure of another kind', async () => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home/docs');
    fake.folders.delete('/home/docs');
    fake.bridge.on('list_dir', (args) => {
      if (args?.path === '/home') throw { code: 'permissionDenied', message: 'no' };
      return fake.listing(String(args?.path));
    });
    await pane.refresh();
    expect(pane.path).toBe('/home/docs');
    expect(fake.calls('list_dir').map((args) => args?.path).slice(-2)).toEqual(['/home/docs', '/home']);
  });

  it('runs a burst of refreshes as one listing in flight and one after it, with git and space following', async () => {
    const { fake, pane } = setup(tree);
    const gitAnswers: ((value: unknown) => void)[] = [];
    fake.bridge.on('git_status', () => new Promise((resolve) => gitAnswers.push(resolve)));
    await pane.navigate('/home/docs');
    for (const answer of gitAnswers.splice(0)) answer(null);
    await settle();
    const before = { list: fake.calls('list_dir').length, git: fake.calls('git_status').length };
    fake.holding = true;
    const burst = Array.from({ length: 20 }, () => pane.refresh());
    await settle();
    expect(fake.calls('list_dir').length - before.list).toBe(1);
    fake.folders.set('/home/docs', ['new.txt']);
    fake.release();
    await settle();
    expect(fake.calls('list_dir').length - before.list).toBe(2);
    fake.release();
    await Promise.all(burst);
    expect(names(pane)).toEqual(['new.txt']);
    // The first git request is still unanswered: the later ones wait for it as one.
    expect(fake.calls('git_status').length - before.git).toBe(1);
    for (const answer of gitAnswers.splice(0)) answer(null);
    await settle();
    expect(fake.calls('git_status').length - before.git).toBe(2);
    for (const answer of gitAnswers.splice(0)) answer(null);
    await settle();
    expect(fake.calls('git_status').length - before.git).toBe(2);
    expect(fake.calls('disk_space').length).toBeLessThanOrEqual(3);
  });

  it('lists at once for a refresh asked now, dropping the answer of the one under way', async () => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home/docs');
    const before = fake.calls('list_dir').length;
    fake.holding = true;
    const early = pane.refresh();
    await settle();
    // The change lands after the listing under way has read the folder.
    fake.folders.set('/home/docs', ['new.txt']);
    const now = pane.refresh({ now: true });
    await settle();
    expect(fake.calls('list_dir').length - before).toBe(2);
    fake.release('newest');
    await now;
    expect(names(pane)).toEqual(['new.txt']);
    fake.release();
    await early;
    expect(names(pane)).toEqual(['new.txt']);
  });

  it.each([[{}], [{ now: true }]])('lets a navigation go ahead of a refresh (%o) and refreshes the new folder after it', async (options) => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home/docs');
    fake.holding = true;
    const going = pane.navigate('/home/music');
    const refreshed = pane.refresh(options);
    await settle();
    expect(fake.calls('list_dir').at(-1)?.path).toBe('/home/music');
    fake.release();
    expect(await going).toBe(true);
    await settle();
    fake.release();
    await refreshed;
    expect(pane.path).toBe('/home/music');
    expect(fake.calls('list_dir').map((args) => args?.path).slice(-2)).toEqual(['/home/music', '/home/music']);
  });

  it('sorts size and date descending first and flips a key chosen again, asking the back end each time', async () => {
    const { fake, pane } = setup(tree);
    await pane.navigate('/home');
    await pane.setSort('size');
    expect(pane.sort).toEqual({ key: 'size', descending: true, foldersFirst: true });
    await pane.setSort('size');
    expect(pane.sort.descending).toBe(false);
    await pane.setSort('kind');
    expect(pane.sort.descending).toBe(false);
    expect(fake.calls('list_dir').map((args) => args?.sort)).toEqual([
      { key: 'name', descending: false, foldersFirst: true },
      { key: 'size', descending: true, foldersFirst: true },
      { key: 'size', descending: false, foldersFirst: true },
      { key: 'kind', descending: false, foldersFirst: true },
    ]);
  });
});

describe('Pane sort and hidden entries', () => {
  const docs = { '/home/docs': ['.dot', 'a.txt', 'b.txt', 'c.txt', 'readme', 'report'] };

  it('shows each answer in its own order, keeping the selection and the cursor on its entry', async () => {
    let showHidden = false;
    const { fake, pane } = setup(docs, { showHidden: () => showHidden });
    await pane.navigate('/home/docs');
    expect(fake.calls('list_dir').map((args) => args?.showHidden)).toEqual([false]);
    expect(names(pane)).toEqual(['a.txt', 'b.txt', 'c.txt', 'readme', 'report']);
    expect(pane.listing?.hiddenCount).toBe(1);
    pane.selectPaths(['/home/docs/b.txt', '/home/docs/readme']);
    pane.moveCursor(3, { toggle: true });
    pane.moveCursor(3, { toggle: true });
    expect(pane.cursorEntry?.name).toBe('readme');

    // The fake answers in the order it is given, as the back end would for the sort asked.
    fake.folders.set('/home/docs', ['report', 'readme', 'c.txt', '.dot', 'b.txt', 'a.txt']);
    await pane.setSort('name');
    expect(fake.calls('list_dir').at(-1)).toEqual({ path: '/home/docs', sort: { key: 'name', descending: true, foldersFirst: true }, showHidden: false });
    expect(names(pane)).toEqual(['report', 'readme', 'c.txt', 'b.txt', 'a.txt']);
    expect(pane.cursorEntry?.name).toBe('readme');
    expect([...pane.selection].sort()).toEqual(['/home/docs/b.txt', '/home/docs/readme']);

    showHidden = true;
    await pane.refresh();
    expect(fake.calls('list_dir').at(-1)?.showHidden).toBe(true);
    expect(names(pane)).toEqual(['report', 'readme', 'c.txt', '.dot', 'b.txt', 'a.txt']);
    expect(pane.listing?.hiddenCount).toBe(0);
    expect(pane.cursorEntry?.name).toBe('readme');

    // Hidden again: a selected hidden entry leaves the selection with its row.
    pane.selectPaths(['/home/docs/.dot']);
    showHidden = false;
    await pane.refresh();
    expect(pane.selection.size).toBe(0);
    expect(names(pane)).toHaveLength(5);
    expect(pane.listing?.hiddenCount).toBe(1);
  });

  it('follows an answer asked with the sort before by one asked with the new sort', async () => {
    const { fake, pane } = setup(docs);
    await pane.navigate('/home/docs');
    fake.holding = true;
    const refreshed = pane.refresh();
    await settle();
    const sorted = pane.setSort('size');
    await settle();
    fake.release();
    await refreshed;
    await settle();
    fake.folders.set('/home/docs', ['report', 'a.txt']);
    fake.release();
    await sorted;
    expect(fake.calls('list_dir').at(-1)?.sort).toEqual({ key: 'size', descending: true, foldersFirst: true });
    expect(names(pane)).toEqual(['report', 'a.txt']);
  });
});

describe('Pane git state', () => {
  it('drops a git answer for a folder the pane has left', async () => {
    const { fake, pane } = setup(tree);
    let answer: (value: unknown) => void = () => {};
    fake.bridge.on('git_status', (args) =>
      args?.path === '/home/docs' ? new Promise((resolve) => (answer = resolve)) : null,
    );
    await pane.navigate('/home/docs');
    await pane.navigate('/home/music');
    answer({ root: '/home/docs', gitDir: '/home/docs/.git', branch: 'main', detached: false, ahead: 0, behind: 0, entries: {} });
    await settle();
    expect(pane.git).toBeNull();
  });

  it('stores the status and watches its repository, or clears both when git is off', async () => {
    let showGit = true;
    const { fake, pane } = setup(tree, { showGit: () => showGit });
    const status = { root: '/home', gitDir: '/home/.git', branch: 'main', detached: false, ahead: 1, behind: 0, entries: {} };
    fake.bridge.on('git_status', () => status);
    await pane.navigate('/home');
    await settle();
    expect(pane.git).toEqual(status);
    expect(fake.calls('watch_repo').at(-1)).toEqual({ pane: 'left', gitDir: '/home/.git' });
    showGit = false;
    await pane.refreshGit();
    expect(pane.git).toBeNull();
    expect(fake.calls('watch_repo').at(-1)).toEqual({ pane: 'left', gitDir: null });
  });
});

describe('Pane cursor and selection', () => {
  it('extends from the anchor, toggles single rows and clamps', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home/docs');
    pane.moveCursor(1);
    pane.moveCursor(3, { extend: true });
    expect(pane.targets().map((row) => row.name)).toEqual(['b.txt', 'c.txt', 'readme']);
    pane.moveCursor(0, { extend: true });
    expect(pane.targets().map((row) => row.name)).toEqual(['a.txt', 'b.txt']);
    pane.moveCursor(4, { toggle: true });
    expect(pane.selection.size).toBe(3);
    pane.moveCursor(99);
    expect(pane.cursor).toBe(4);
    expect([...pane.selection]).toEqual(['/home/docs/report']);
    pane.selectNone();
    expect(pane.targets().map((row) => row.name)).toEqual(['report']);
  });

  it('filters by a trimmed, case-blind part of the name', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home/docs');
    pane.filter = '  RE ';
    expect(names(pane)).toEqual(['readme', 'report']);
    pane.selectAll();
    expect(pane.selection.size).toBe(2);
    expect(pane.select('/home/docs/a.txt')).toBe(false);
  });

  it('gives the selected paths in the order shown after every change to the rows or the selection', async () => {
    const many = Array.from({ length: 100 }, (_, index) => `f${String(index).padStart(3, '0')}`);
    const { fake, pane } = setup({ '/home/many': many });
    await pane.navigate('/home/many');
    const all = many.map((name) => `/home/many/${name}`);
    pane.selectAll();
    expect(pane.targetPaths()).toEqual(all);
    expect(pane.selectionSize(new Map())).toEqual({ count: 100, bytes: 0 });
    pane.moveCursor(0, { toggle: true });
    expect(pane.targetPaths()).toEqual(all.slice(1));
    fake.folders.set('/home/many', [...many].reverse());
    await pane.setSort('name');
    expect(pane.targetPaths()).toEqual(all.slice(1).reverse());
    pane.filter = 'f09';
    expect(pane.targetPaths()).toEqual(all.slice(90).reverse());
    pane.filter = '';
    pane.selectPaths(all.slice(10, 80));
    expect(pane.targetPaths()).toEqual(all.slice(10, 80).reverse());
    pane.selectNone();
    expect(pane.targetPaths()).toEqual([pane.cursorEntry!.path]);
  });

  it('selects given paths and moves to the first; nothing changes when none is shown', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home/docs');
    pane.selectPaths(['/home/docs/readme', '/home/docs/b.txt']);
    expect(pane.cursorEntry?.name).toBe('b.txt');
    expect(pane.selection.size).toBe(2);
    pane.selectPaths(['/elsewhere']);
    expect(pane.selection.size).toBe(2);
  });

  it('clears the filter when the folder changes', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/home/docs');
    pane.filter = 'a';
    await pane.refresh();
    expect(pane.filter).toBe('a');
    await pane.up();
    expect(pane.filter).toBe('');
  });

  describe('type-select', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('builds a prefix within 900 ms and starts over after a pause', async () => {
      const { pane } = setup(tree);
      await pane.navigate('/home/docs');
      pane.typeSelect('r');
      vi.advanceTimersByTime(500);
      pane.typeSelect('E');
      expect(pane.cursorEntry?.name).toBe('readme');
      vi.advanceTimersByTime(900);
      pane.typeSelect('p');
      expect(pane.cursorEntry?.name).toBe('report');
      vi.advanceTimersByTime(901);
      pane.typeSelect('b');
      expect(pane.cursorEntry?.name).toBe('b.txt');
    });
  });
});

describe('Pane opening', () => {
  it('enters folders, opens files, and fetches large remote files with a notice', async () => {
    const { fake, pane, notices, errors } = setup(tree);
    fake.bridge.on('remote_fetch', () => '/cache/big.iso');
    await pane.navigate('/home');
    await pane.open();
    expect(pane.path).toBe('/home/docs');
    await pane.open(entry('/home/docs/a.txt'));
    expect(fake.calls('open_path').at(-1)).toEqual({ path: '/home/docs/a.txt' });
    await pane.open(entry('sftp://h/big.iso', 'file', 4_194_304));
    expect(notices).toEqual(['Downloading “big.iso”…']);
    expect(fake.calls('open_path').at(-1)).toEqual({ path: '/cache/big.iso' });
    await pane.open(entry('sftp://h/small', 'file', 4_194_303));
    expect(notices).toHaveLength(1);
    // A failure names the item, unless its text does already.
    fake.bridge.on('open_path', () => Promise.reject({ code: 'other', message: 'No such file or directory' }));
    await pane.open(entry('/home/notes.txt'));
    fake.bridge.on('open_path', () => Promise.reject({ code: 'other', message: 'No application is set to open “/home/notes.txt”.' }));
    await pane.open(entry('/home/notes.txt'));
    expect(errors).toEqual([
      { code: 'other', message: '“notes.txt” can’t be opened: No such file or directory' },
      { code: 'other', message: 'No application is set to open “/home/notes.txt”.' },
    ]);
  });

  it('opens a package as a file unless asked to go inside', async () => {
    const { fake, pane } = setup({ ...tree, '/home/App.app': [] });
    await pane.navigate('/home');
    await pane.open(entry('/home/App.app', 'package'));
    expect(fake.calls('open_path').at(-1)).toEqual({ path: '/home/App.app' });
    await pane.open(entry('/home/App.app', 'package'), true);
    expect(pane.path).toBe('/home/App.app');
  });

  it('is titled by its last segment, else by the asked path', async () => {
    const { pane } = setup(tree);
    await pane.navigate('/nowhere/x');
    expect(pane.title).toBe('x');
    await pane.navigate('/home/docs');
    expect(pane.title).toBe('docs');
  });
});
