import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi } from '../src/shared/api';
import type { JobSpec } from '../src/shared/types';
import type { Outcome } from '../src/main/stores/job-events';
import { JobsStore, jobTitle } from '../src/main/stores/jobs.svelte';
import type { ShownPane } from '../src/main/stores/jobs.svelte';
import { UndoStore, actionFor, putBackFailureText } from '../src/main/stores/undo.svelte';
import type { UndoAction } from '../src/main/stores/undo.svelte';
import { FakeBridge } from './support/fake-bridge';

const empty: Outcome = { doneItems: 0, skipped: 0, errors: [], created: [], placed: [], trashed: [], replaced: [], replacedRemoved: [] };

function outcome(change: Partial<Outcome>): Outcome {
  return { ...empty, ...change };
}

class FakePane implements ShownPane {
  refreshed = 0;
  selected: string[][] = [];
  constructor(public path: string) {}
  async refresh(): Promise<void> {
    this.refreshed += 1;
  }
  selectPaths(paths: string[]): void {
    this.selected.push(paths);
  }
}

function setup() {
  const bridge = new FakeBridge();
  const api = createBackendApi(bridge);
  const panes = { left: new FakePane('/a'), right: new FakePane('/b') };
  const toasts: string[] = [];
  let nextId = 1;
  bridge.on('start_job', () => nextId++);
  bridge.on('stat', () => Promise.reject({ code: 'notFound', message: 'gone' }));
  const hooks = {
    api,
    bridge,
    pane: (side: 'left' | 'right') => panes[side],
    toast: (_kind: string, message: string) => void toasts.push(message),
    undo: () => undo,
  };
  const jobs = new JobsStore(hooks);
  const undo: UndoStore = new UndoStore({
    api,
    startJob: (spec) => jobs.start(spec, { undoable: false }),
    refreshShowing: (folders, paths) => jobs.refreshShowing(folders, paths),
    toast: hooks.toast,
  });
  return { bridge, api, panes, toasts, jobs, undo };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('recording finished jobs', () => {
  it.each([
    ['copy into the sources’ own folder', { kind: 'copy', sources: ['/a/x', '/a/y'], destination: '/a' }, outcome({ placed: [{ from: '/a/x', to: '/a/x 2' }] }), { kind: 'create', label: 'Duplicate', paths: ['/a/x 2'] }],
    ['copy elsewhere', { kind: 'copy', sources: ['/a/x'], destination: '/b' }, outcome({ placed: [{ from: '/a/x', to: '/b/x' }] }), { kind: 'create', label: 'Copy', paths: ['/b/x'] }],
    ['copy onto a server', { kind: 'copy', sources: ['/a/x'], destination: 'sftp://h/b' }, outcome({ placed: [{ from: '/a/x', to: 'sftp://h/b/x' }] }), null],
    ['move', { kind: 'move', sources: ['/a/x'], destination: '/b' }, outcome({ placed: [{ from: '/a/x', to: '/b/x' }] }), { kind: 'move', items: [{ from: '/a/x', to: '/b/x' }] }],
    ['trash', { kind: 'trash', sources: ['/a/x'] }, outcome({ trashed: [{ original: '/a/x', token: 't' }] }), { kind: 'trash', items: [{ original: '/a/x', token: 't' }] }],
    ['delete', { kind: 'delete', sources: ['/a/x'] }, outcome({ doneItems: 1 }), null],
    ['a copy that did nothing', { kind: 'copy', sources: ['/a/x'], destination: '/b' }, empty, null],
  ] as const)('%s', (_name, spec, result, action) => {
    expect(actionFor(spec as unknown as JobSpec, result)).toEqual(action);
  });

  it('leaves out the folders a job merged into', () => {
    const spec: JobSpec = { kind: 'copy', sources: ['/a/d', '/a/f'], destination: '/b' };
    const merged = outcome({ placed: [{ from: '/a/d', to: '/b/d' }, { from: '/a/f', to: '/b/f' }] });
    expect(actionFor(spec, merged, new Set(['/b/d']))).toEqual({ kind: 'create', label: 'Copy', paths: ['/b/f'] });
    expect(actionFor(spec, outcome({ placed: [{ from: '/a/d', to: '/b/d' }] }), new Set(['/b/d']))).toBeNull();
  });

  it('keeps the newest fifty and labels the newest', () => {
    const { undo } = setup();
    expect(undo.label).toBeNull();
    for (let index = 0; index < 55; index += 1) undo.push({ kind: 'rename', from: `/a/${index}`, to: `/a/n${index}` });
    expect(undo.actions).toHaveLength(50);
    expect(undo.actions[0]).toMatchObject({ from: '/a/5' });
    expect(undo.label).toBe('Rename');
    undo.push({ kind: 'trash', items: [] });
    expect(undo.label).toBe('Move to Trash');
    undo.push({ kind: 'create', label: 'New Folder', paths: [] });
    expect(undo.label).toBe('New Folder');
  });
});

describe('JobsStore', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const started = (id: number, kind = 'copy', sources = ['/a/x'], destination: string | null = '/b') => ({ id, kind, sources, destination });

  it('shows a job after 350 ms only while it runs, and lets a done one linger 1,200 ms', async () => {
    const { jobs, bridge } = setup();
    await jobs.init();
    bridge.deliver('job-started', started(1));
    bridge.deliver('job-started', started(2));
    await vi.advanceTimersByTimeAsync(349);
    expect(jobs.list.map((job) => job.shown)).toEqual([false, false]);
    bridge.deliver('job-finished', { id: 1, status: 'done', error: null, outcome: empty });
    await vi.advanceTimersByTimeAsync(1);
    expect(jobs.list.map((job) => [job.id, job.shown])).toEqual([[2, true]]);
    bridge.deliver('job-finished', { id: 2, status: 'done', error: null, outcome: empty });
    await vi.advanceTimersByTimeAsync(1_199);
    expect(jobs.list.map((job) => job.status)).toEqual(['done']);
    await vi.advanceTimersByTimeAsync(1);
    expect(jobs.list).toEqual([]);
  });

  it('shows a job with a question at once and drops a failed one at once', async () => {
    const { jobs, bridge, toasts } = setup();
    await jobs.init();
    bridge.deliver('job-started', started(3));
    const entry = { name: 'x', path: '/b/x' };
    bridge.deliver('job-conflict', { id: 3, conflict: { source: entry, target: entry } });
    expect(jobs.asking?.id).toBe(3);
    expect(jobs.list[0].shown).toBe(true);
    bridge.deliver('job-finished', { id: 3, status: 'failed', error: 'Disk full', outcome: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(jobs.list).toEqual([]);
    expect(toasts).toEqual(['Disk full']);
  });

  it('completes start when the job finished before start_job answered', async () => {
    const { jobs, bridge, undo, panes } = setup();
    await jobs.init();
    const created = outcome({ created: ['/b/x'], placed: [{ from: '/a/x', to: '/b/x' }] });
    bridge.on('start_job', () => {
      bridge.deliver('job-started', started(7));
      bridge.deliver('job-finished', { id: 7, status: 'done', error: null, outcome: created });
      return 7;
    });
    const result = await jobs.start({ kind: 'copy', sources: ['/a/x'], destination: '/b' });
    expect(result).toEqual(created);
    expect(undo.label).toBe('Copy');
    expect(panes.left.refreshed).toBe(1);
    expect(panes.right.selected).toEqual([['/b/x']]);
  });

  it('refreshes the destination’s pane first and selects the new items there, then the sources’ pane', async () => {
    const { jobs, bridge, panes } = setup();
    await jobs.init();
    // Each refresh is held until released: the destination's must not wait for the sources'.
    const held = new Map<string, () => void>();
    for (const pane of [panes.left, panes.right])
      pane.refresh = () => new Promise<void>((release) => held.set(pane.path, () => ((pane.refreshed += 1), release())));
    bridge.deliver('job-started', started(5));
    const created = outcome({ created: ['/b/x'], placed: [{ from: '/a/x', to: '/b/x' }] });
    bridge.deliver('job-finished', { id: 5, status: 'done', error: null, outcome: created });
    await vi.advanceTimersByTimeAsync(0);
    expect([...held.keys()]).toEqual(['/b']);
    held.get('/b')?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(panes.right.selected).toEqual([['/b/x']]);
    expect([...held.keys()]).toEqual(['/b', '/a']);
    held.get('/a')?.();
    await vi.advanceTimersByTimeAsync(0);
    expect([panes.left.refreshed, panes.right.refreshed, panes.left.selected]).toEqual([1, 1, []]);
  });

  const report = (doneItems: number, current: string | null) => ({ totalItems: 2, doneItems, totalBytes: 2, doneBytes: doneItems, current });

  it('lists a local copy’s destination on its last report and not again at its end, where it selects the new items', async () => {
    const { jobs, bridge, panes } = setup();
    await jobs.init();
    bridge.deliver('job-started', started(5, 'copy', ['/a/x', '/a/y'], '/b'));
    bridge.deliver('job-progress', { id: 5, progress: report(1, 'x') });
    bridge.deliver('job-progress', { id: 5, progress: report(2, 'y') });
    expect(panes.right.refreshed).toBe(0);
    bridge.deliver('job-progress', { id: 5, progress: report(2, null) });
    expect(panes.right.refreshed).toBe(1);
    const created = outcome({ created: ['/b/x', '/b/y'], placed: [{ from: '/a/x', to: '/b/x' }, { from: '/a/y', to: '/b/y' }] });
    bridge.deliver('job-finished', { id: 5, status: 'done', error: null, outcome: created });
    await vi.advanceTimersByTimeAsync(0);
    expect([panes.right.refreshed, panes.left.refreshed]).toEqual([1, 1]);
    expect(panes.right.selected).toEqual([['/b/x', '/b/y']]);
  });

  it.each([
    ['an item left undone', started(6, 'copy', ['/a/x', '/a/y'], '/b'), report(1, null)],
    ['a server’s destination', started(6, 'copy', ['/a/x', '/a/y'], 'sftp://h/b'), report(2, null)],
    ['a trash job', started(6, 'trash', ['/b/x', '/b/y'], null), report(2, null)],
  ])('lists the folders only at the end of a job with %s', async (_, job, last) => {
    const { jobs, bridge, panes } = setup();
    panes.right.path = job.destination ?? '/b';
    await jobs.init();
    bridge.deliver('job-started', job);
    bridge.deliver('job-progress', { id: 6, progress: last });
    expect(panes.right.refreshed).toBe(0);
    bridge.deliver('job-finished', { id: 6, status: 'done', error: null, outcome: empty });
    await vi.advanceTimersByTimeAsync(0);
    expect(panes.right.refreshed).toBe(1);
  });

  it('reports a partial job with one toast', async () => {
    const { jobs, bridge, toasts } = setup();
    await jobs.init();
    bridge.deliver('job-started', started(4, 'delete', ['/a/x', '/a/y', '/a/z'], null));
    const errors = [{ path: '/a/x', message: 'Permission denied' }, { path: '/a/y', message: 'Busy' }];
    bridge.deliver('job-finished', { id: 4, status: 'partial', error: null, outcome: outcome({ errors }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts).toEqual(['2 items could not be processed. First: Permission denied']);
  });

  it.each([
    [{ kind: 'copy', sources: ['/a/x'], destination: '/b' }, 'Copying “x” to “b”'],
    [{ kind: 'move', sources: ['/a/x', '/a/y'], destination: '/' }, 'Moving 2 items to “/”'],
    [{ kind: 'trash', sources: ['/a/x'], destination: null }, 'Moving “x” to the Trash'],
    [{ kind: 'delete', sources: ['/a/x', '/a/y'], destination: null }, 'Deleting 2 items'],
  ] as const)('titles %o', (job, title) => {
    expect(jobTitle(job)).toBe(title);
  });
});

describe('undo', () => {
  function finishEach(bridge: FakeBridge, result: (spec: JobSpec) => Outcome) {
    let id = 100;
    bridge.on('start_job', (args) => {
      const current = ++id;
      const spec = args!.spec as JobSpec;
      queueMicrotask(() => bridge.deliver('job-finished', { id: current, status: 'done', error: null, outcome: result(spec) }));
      return current;
    });
  }

  it('undoes a duplicate with a trash job that is not recorded', async () => {
    const { jobs, bridge, undo } = setup();
    await jobs.init();
    const specs: JobSpec[] = [];
    finishEach(bridge, (spec) => {
      specs.push(spec);
      return spec.kind === 'copy'
        ? outcome({ placed: [{ from: '/a/x', to: '/a/x 2' }, { from: '/a/y', to: '/a/y 2' }] })
        : outcome({ trashed: [{ original: '/a/x 2', token: '1' }] });
    });
    await jobs.start({ kind: 'copy', sources: ['/a/x', '/a/y'], destination: '/a' });
    expect(undo.label).toBe('Duplicate');
    await undo.undo();
    expect(specs[1]).toEqual({ kind: 'trash', sources: ['/a/x 2', '/a/y 2'] });
    expect(undo.actions).toEqual([]);
  });

  it('never trashes a folder the copy merged into', async () => {
    const { jobs, bridge, undo } = setup();
    await jobs.init();
    // One look before the job, whatever the number of sources.
    const folder = (name: string) => ({ name, path: `/b/${name}`, kind: 'dir' });
    bridge.on('list_dir', () => ({ path: '/b', parent: '/', segments: [], entries: [folder('d'), folder('other')], hiddenCount: 0 }));
    finishEach(bridge, () => outcome({ placed: [{ from: '/a/d', to: '/b/d' }, { from: '/a/f', to: '/b/f' }, { from: '/a/g', to: '/b/g' }] }));
    await jobs.start({ kind: 'copy', sources: ['/a/d', '/a/f', '/a/g'], destination: '/b' });
    expect(undo.actions).toEqual([{ kind: 'create', label: 'Copy', paths: ['/b/f', '/b/g'] }]);
    expect(bridge.calls.filter((call) => call.cmd === 'list_dir' || call.cmd === 'stat')).toHaveLength(1);

    bridge.on('stat', (args) =>
      args!.path === '/b/d' ? { path: '/b/d', kind: 'dir' } : Promise.reject({ code: 'notFound', message: 'x' }),
    );
    finishEach(bridge, () => outcome({ placed: [{ from: '/a/d', to: '/b/d' }] }));
    await jobs.start({ kind: 'copy', sources: ['/a/d'], destination: '/b' });
    expect(undo.actions).toHaveLength(1);
  });

  it('after a Replace, trashes the new items and puts the replaced ones back, and keeps what cannot come back', async () => {
    const { jobs, bridge, undo, panes, toasts } = setup();
    await jobs.init();
    const started: JobSpec[] = [];
    const putBack: unknown[] = [];
    bridge.on('put_back', (args) => {
      putBack.push(args!.items);
      return [];
    });
    finishEach(bridge, (spec) => {
      started.push(spec);
      if (spec.kind !== 'copy') return empty;
      return outcome({
        placed: [{ from: '/b/x', to: '/a/x' }, { from: '/b/y', to: '/a/y' }, { from: '/b/z', to: '/a/z' }],
        // "/a/d/inner" was replaced inside a merged folder, "/a/y" had no Trash to go to.
        replaced: [{ original: '/a/x', token: 't1' }, { original: '/a/d/inner', token: 't2' }],
        replacedRemoved: ['/a/y'],
      });
    });
    await jobs.start({ kind: 'copy', sources: ['/b/x', '/b/y', '/b/z'], destination: '/a' });
    await undo.undo();
    expect(started[1]).toEqual({ kind: 'trash', sources: ['/a/x', '/a/z', '/a/d/inner'] });
    expect(putBack).toEqual([[{ original: '/a/x', token: 't1' }, { original: '/a/d/inner', token: 't2' }]]);
    expect(panes.left.selected).toEqual([['/a/x']]);
    expect(toasts).toEqual(['“y” was replaced and can’t be brought back.']);

    undo.push({ kind: 'move', items: [{ from: '/b/x', to: '/a/x' }], replaced: [{ original: '/a/x', token: 't3' }], lost: ['/a/p', '/a/q'] });
    await undo.undo();
    expect(started[2]).toEqual({ kind: 'move', sources: ['/a/x'], destination: '/b' });
    expect(putBack[1]).toEqual([{ original: '/a/x', token: 't3' }]);
    expect(toasts[1]).toBe('2 items were replaced and can’t be brought back.');
  });

  it('moves items back into each folder they came from, one job after the other', async () => {
    const { jobs, bridge, undo } = setup();
    await jobs.init();
    const started: JobSpec[] = [];
    finishEach(bridge, (spec) => {
      started.push(spec);
      return empty;
    });
    undo.push({
      kind: 'move',
      items: [
        { from: '/a/x', to: '/c/x' },
        { from: '/b/y', to: '/c/y' },
        { from: '/a/z', to: '/c/z' },
      ],
    });
    await undo.undo();
    expect(started).toEqual([
      { kind: 'move', sources: ['/c/x', '/c/z'], destination: '/a' },
      { kind: 'move', sources: ['/c/y'], destination: '/b' },
    ]);
  });

  it('puts trashed items back, selects those that came back and reports the rest', async () => {
    const { bridge, undo, panes, toasts } = setup();
    bridge.on('put_back', () => [{ path: '/a/y', message: 'Something is already at “/a/y”' }]);
    undo.push({ kind: 'trash', items: [{ original: '/a/x', token: '1' }, { original: '/a/y', token: '2' }] });
    await undo.undo();
    expect(panes.left.selected).toEqual([['/a/x']]);
    expect(toasts).toEqual(['Something is already at “/a/y”']);
  });

  it('keeps what the Trash still holds of a refused put back, and puts it back on the next undo', async () => {
    const { bridge, undo, panes, toasts } = setup();
    const rename = { kind: 'rename', from: '/a/p', to: '/a/q' } as const;
    const [x, y, z] = ['x', 'y', 'z'].map((name) => ({ original: `/a/${name}`, token: `/t/${name}` }));
    undo.push(rename);
    undo.push({ kind: 'trash', items: [x, y, z] });
    // y's name was taken meanwhile; z's copy has gone from the Trash.
    const asked: unknown[] = [];
    bridge.on('put_back', (args) => {
      asked.push(args!.items);
      if (asked.length > 1) return [];
      return [
        { path: '/a/y', message: '“/a/y” already exists' },
        { path: '/a/z', message: '“/a/z” does not exist' },
      ];
    });
    bridge.on('stat', (args) => (args!.path === '/t/y' ? { path: '/t/y', kind: 'file' } : Promise.reject({ code: 'notFound', message: 'gone' })));
    await undo.undo();
    expect(toasts).toEqual([
      '2 items could not be put back. First: “/a/y” already exists. One of them is still in the Trash: Undo can put it back once the name is free.',
    ]);
    expect(undo.actions).toEqual([rename, { kind: 'trash', items: [y] }]);
    expect(undo.label).toBe('Move to Trash');

    await undo.undo();
    expect(asked[1]).toEqual([y]);
    expect(undo.actions).toEqual([rename]);
    expect(panes.left.selected).toEqual([['/a/x'], ['/a/y']]);
    expect(toasts).toHaveLength(1);
  });

  it('keeps a refused put back below what was recorded while it ran', async () => {
    const { bridge, undo } = setup();
    const item = { original: '/a/x', token: '/t/x' };
    let answer: (failures: unknown) => void = () => {};
    bridge.on('put_back', () => new Promise((resolve) => (answer = resolve)));
    bridge.on('stat', () => ({ path: '/t/x', kind: 'file' }));
    undo.push({ kind: 'trash', items: [item] });
    const undoing = undo.undo();
    await flush();
    const created: UndoAction = { kind: 'create', label: 'New Folder', paths: ['/a/new'] };
    undo.push(created);
    answer([{ path: '/a/x', message: '“/a/x” already exists' }]);
    await undoing;
    expect(undo.actions).toEqual([{ kind: 'trash', items: [item] }, created]);
  });

  it.each([
    [1, 1, '“/a/0” already exists. It’s still in the Trash: Undo can put it back once the name is free.'],
    [2, 2, '2 items could not be put back. First: “/a/0” already exists. They’re still in the Trash: Undo can put them back once the names are free.'],
    [3, 2, '3 items could not be put back. First: “/a/0” already exists. 2 of them are still in the Trash: Undo can put them back once the names are free.'],
    [2, 0, '2 items could not be put back. First: “/a/0” already exists'],
    [0, 0, null],
  ])('tells of %i failed put backs, %i of them still in the Trash', (failed, waiting, text) => {
    const failures = Array.from({ length: failed }, (_, index) => ({ path: `/a/${index}`, message: `“/a/${index}” already exists` }));
    expect(putBackFailureText(failures, waiting)).toBe(text);
  });

  it('loses an action whose undo fails and shows the failure', async () => {
    const { bridge, undo, toasts } = setup();
    bridge.on('rename', () => Promise.reject({ code: 'notFound', message: 'No such item' }));
    undo.push({ kind: 'rename', from: '/a/x', to: '/a/y' });
    await undo.undo();
    expect(undo.actions).toEqual([]);
    expect(undo.busy).toBe(false);
    expect(toasts).toEqual(['No such item']);
  });
});
