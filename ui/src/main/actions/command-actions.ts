import type { SortKey } from '../../shared/types';
import type { AppStore } from '../stores/app.svelte';
import type { ServersStore } from '../stores/servers.svelte';
import type { UndoStore } from '../stores/undo.svelte';
import type { FileActions } from './file-actions';

export interface CommandDeps {
  app: AppStore;
  undo: UndoStore;
  servers: ServersStore;
  actions: FileActions;
  showSettings: () => Promise<void>;
  checkForUpdates: () => void;
  closeWindow: () => Promise<void>;
  focusFilter: (side: string) => void;
  textUndo: () => boolean;
}

type Action = () => unknown;

// The action behind each command of the command table, on the active pane unless said otherwise.
export function commandActions(d: CommandDeps): Record<string, Action> {
  const { app, actions } = d;
  const pane = () => app.active;
  const sort = (key: SortKey) => () => pane().setSort(key);
  const closeWindow = () => d.closeWindow().catch(() => {});
  return {
    open: () => pane().open(),
    openPackage: () => pane().open(pane().cursorEntry, true),
    up: () => pane().up(),
    back: () => pane().back(),
    forward: () => pane().forward(),
    home: () => pane().navigate(app.home),
    desktop: () => actions.goToFavorite('desktop'),
    documents: () => actions.goToFavorite('documents'),
    downloads: () => actions.goToFavorite('downloads'),
    applications: () => actions.goToFavorite('applications'),
    goTo: () => actions.goToFolder(),
    connectToServer: () => d.servers.showSheet(null),
    openSettings: () => d.showSettings().catch((error) => app.error(error)),
    checkForUpdates: () => d.checkForUpdates(),
    addToSidebar: () => actions.pinTargets(),
    terminal: () => actions.openTerminalAt(pane().path),
    toggleTerminal: () => app.toggleTerminal(),
    toggleGit: () => app.toggleGit(),
    toggleHidden: () => app.toggleHidden(),
    swapPanes: () => app.swapPanes(),
    mirror: () => app.mirror(),
    switchPane: () => app.switchPane(),
    reopenTab: () => app.reopenTab(),
    refresh: () => Promise.all([pane().refresh(), app.refreshPlaces()]),
    newTab: () => app.newTab(),
    closeTab: () => {
      if (!app.closeTab()) void closeWindow();
    },
    closeWindow,
    nextTab: () => app.stepTab(1),
    prevTab: () => app.stepTab(-1),
    openInNewTab: () => actions.openInNewTabs(pane().targets()),
    toggleSidebar: () => (app.showSidebar = !app.showSidebar),
    togglePreview: () => (app.showPreview = !app.showPreview),
    getInfo: () => (app.showPreview = true),
    undo: () => (d.textUndo() ? undefined : d.undo.undo()),
    calculateSize: () => actions.calculateSizes(),
    zoomIn: () => app.setZoom(app.zoom + 1),
    zoomOut: () => app.setZoom(app.zoom - 1),
    zoomReset: () => app.setZoom(1),
    editLocation: () => (app.editingLocation = app.activeId),
    eject: () => {
      const volume = app.volumeOf(pane().path);
      if (volume?.ejectable) return actions.ejectVolume(volume);
    },
    focusFilter: () => d.focusFilter(app.activeId),
    selectAll: () => pane().selectAll(),
    newFolder: () => actions.createFolder(),
    rename: () => actions.startRename(),
    duplicate: () => actions.duplicateSelection(),
    compress: () => actions.compressSelection(),
    trash: () => actions.trashSelection(),
    deleteForever: () => actions.deleteSelection(),
    copyToOther: () => actions.transferToOther(false),
    moveToOther: () => actions.transferToOther(true),
    copy: () => actions.copyItems(false),
    cut: () => actions.copyItems(true),
    paste: () => actions.pasteItems(false),
    pasteMove: () => actions.pasteItems(true),
    copyPath: () => actions.copyPaths('path'),
    sortName: sort('name'),
    sortSize: sort('size'),
    sortModified: sort('modified'),
    sortKind: sort('kind'),
  };
}
