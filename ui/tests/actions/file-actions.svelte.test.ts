import { describe, expect, it } from 'vitest';
import { FileActions } from '../../src/main/actions/file-actions';
import { AppStore } from '../../src/main/stores/app.svelte';
import { JobsStore } from '../../src/main/stores/jobs.svelte';
import { ModalStore } from '../../src/main/stores/modal.svelte';
import { ServersStore } from '../../src/main/stores/servers.svelte';
import { UndoStore } from '../../src/main/stores/undo.svelte';
import type { JobSpec } from '../../src/shared/types';
import { PrefsStore } from '../../src/shared/prefs.svelte';
import { MemoryStorage } from '../support/fake-bridge';
import { FakeFolders } from '../support/fake-folders';

async function setup(left = '/home/a', right = '/home/b') {
  const fake = new FakeFolders({ '/home': ['a/', 'b/'], '/home/a': ['x.txt', 'y.txt'], '/home/b': [] });
  const storage = new MemoryStorage();
  const side = (path: string) => ({ tabs: [{ path, sort: { key: 'name', descending: false, foldersFirst: true } }], index: 0 });
  storage.items.set('korvel.state.v1', JSON.stringify({ left: side(left), right: side(right) }));
  const prefs = new PrefsStore({ storage, bridge: null });
  prefs.update({ startIn: 'last' } as never);
  const app = new AppStore({ api: fake.api, bridge: fake.bridge, prefs, storage });
  await app.init();
  const specs: JobSpec[] = [];
  let id = 0;
  fake.bridge.on('start_job', (args) => {
    specs.push(args!.spec as JobSpec);
    const current = ++id;
    queueMicrotask(() => fake.bridge.deliver('job-finished', { id: current, status: 'done', error: null, outcome: null }));
    return current;
  });
  const modal = new ModalStore();
  const toast = (kind: 'info' | 'error', message: string) => app.toast(kind, message);
  const jobs: JobsStore = new JobsStore({ api: fake.api, bridge: fake.bridge, pane: (s) => app.pane(s), toast, undo: () => undo });
  const undo: UndoStore = new UndoStore({ api: fake.api, startJob: (spec) => jobs.start(spec), refreshShowing: (f, p) => jobs.refreshShowing(f, p), toast });
  await jobs.init();
  const servers = new ServersStore({ api: fake.api, bridge: fake.bridge, storage, host: () => app });
  const written: string[] = [];
  const actions = new FileActions({
    api: fake.api, app, jobs, undo, servers, modal,
    confirmTrash: () => true,
    undoLabel: () => 'Ctrl+Z',
    writeText: async (text) => void written.push(text),
  });
  return { app, modal, actions, specs, written };
}

describe('file actions', () => {
  it('asks before moving one item to the Trash, with the undo chord', async () => {
    const { app, modal, actions, specs } = await setup();
    app.active.selectPaths(['/home/a/x.txt']);
    const done = actions.trashSelection();
    await Promise.resolve();
    const asked = modal.current;
    expect(asked).toMatchObject({
      kind: 'confirm',
      title: 'Move “x.txt” to the Trash?',
      message: 'You can put it back with Undo (Ctrl+Z). To stop being asked, turn this off in Settings.',
      okLabel: 'Move to Trash',
      danger: false,
    });
    if (asked?.kind === 'confirm') asked.resolve(true);
    await done;
    expect(specs).toEqual([{ kind: 'trash', sources: ['/home/a/x.txt'], destination: null }]);
  });

  it('only tells when both panes show the same folder', async () => {
    const { app, actions, specs } = await setup('/home/a', '/home/a');
    app.active.selectAll();
    await actions.transferToOther(false);
    expect(specs).toEqual([]);
    expect(app.toasts.map((toast) => toast.message)).toEqual(['Both panes show the same folder.']);
  });

  it('pastes a cut once and a copy again and again', async () => {
    const { app, actions, specs, written } = await setup();
    app.active.selectPaths(['/home/a/x.txt', '/home/a/y.txt']);
    actions.copyItems(true);
    expect(written).toEqual(['/home/a/x.txt\n/home/a/y.txt']);
    app.activate('right');
    await actions.pasteItems(false);
    await actions.pasteItems(false);
    expect(specs.map((spec) => spec.kind)).toEqual(['move']);
    app.activate('left');
    actions.copyItems(false);
    app.activate('right');
    await actions.pasteItems(false);
    await actions.pasteItems(false);
    expect(specs.map((spec) => spec.kind)).toEqual(['move', 'copy', 'copy']);
    expect(specs[1].destination).toBe('/home/b');
  });
});
