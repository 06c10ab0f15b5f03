import { api, bridge, prefs } from '../../shared/services';
import { pageStorage } from '../../shared/storage';
import { AppStore } from './app.svelte';
import { JobsStore } from './jobs.svelte';
import { ModalStore } from './modal.svelte';
import { ServersStore } from './servers.svelte';
import { UndoStore } from './undo.svelte';

// The main window's stores, made with its page; the settings window never loads this module.
export const app = new AppStore({
  api,
  bridge,
  prefs,
  storage: pageStorage(),
  listingCanWait: (folder) => jobs.listingCanWait(folder),
});

export const modal = new ModalStore();

const toast = (kind: 'info' | 'error', message: string) => app.toast(kind, message);

export const jobs: JobsStore = new JobsStore({ api, bridge, pane: (side) => app.pane(side), toast, undo: () => undo });

export const undo: UndoStore = new UndoStore({
  api,
  startJob: (spec) => jobs.start(spec, { undoable: false }),
  refreshShowing: (folders, paths) => jobs.refreshShowing(folders, paths),
  toast,
});

export const servers = new ServersStore({ api, bridge, storage: pageStorage(), host: () => app });
