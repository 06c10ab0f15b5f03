import { isMac, isRemote } from '../../shared/platform';
import { api, bridge, shortcuts } from '../../shared/services';
import type { Entry, TemplateList, Volume } from '../../shared/types';
import { actions, runCommand } from '../actions';
import type { FavoriteRow } from '../stores/favorites';
import { app, jobs, servers } from '../stores/main-window';
import type { Pane } from '../stores/pane.svelte';
import type { SavedServer } from '../stores/servers.svelte';
import { backgroundMenu, dropMenu, fileMenu, openWithMenu } from './context-menus';
import type { MenuDeps } from './context-menus';
import { popupMenu } from './menu';
import {
  connectedServerMenu,
  favoriteMenu,
  favoritesHeadingMenu,
  savedServerMenu,
  volumeMenu,
} from './sidebar-menus';
import type { SidebarMenuDeps } from './sidebar-menus';

// The main window's context menus, wired to its stores and drawn by the shell's menu renderer.

const accelerator = (command: string) => shortcuts.accelerator(command);

const menuDeps: MenuDeps = { app, actions, jobs, run: runCommand, accelerator, mac: isMac };
const sidebarDeps: SidebarMenuDeps = { app, actions, servers, accelerator, mac: isMac };

async function templates(): Promise<TemplateList> {
  try {
    return await api.templates();
  } catch {
    return { folder: null, files: [] };
  }
}

// Only the desktop window has a chooser of applications; a browser page has no native dialogs.
const canChooseApps = () => typeof window !== 'undefined' && window.__KORVEL__?.host?.fileDialogs === true;

// The applications for the first target; a list that cannot be read leaves the submenu out.
async function openWith(pane: Pane) {
  const targets = pane.targets();
  if (targets.length === 0 || isRemote(pane.path)) return null;
  let apps;
  try {
    apps = await api.openWithApps(targets[0].path);
  } catch {
    return null;
  }
  const other = async () => {
    try {
      const chosen = await bridge.invoke('plugin:dialog|open', { title: 'Choose an Application', openWith: targets[0].path });
      if (typeof chosen === 'string') await actions.openWithApp(targets, chosen);
    } catch {
      // A dialog that failed chose nothing.
    }
  };
  return openWithMenu(apps, (path) => actions.openWithApp(targets, path), canChooseApps() ? other : null);
}

// A secondary click in a list: the item menu for a row, else the folder's background menu.
export async function openContextMenu(pane: Pane, entry: Entry | null): Promise<void> {
  app.activate(pane.id);
  if (entry) return popupMenu(bridge, fileMenu(menuDeps, pane, entry, await openWith(pane)));
  pane.selectNone();
  return popupMenu(bridge, backgroundMenu(menuDeps, pane, await templates()));
}

export const showDropMenu = (paths: string[], folder: string) => popupMenu(bridge, dropMenu(menuDeps, paths, folder));

export const sidebarMenus = {
  heading: () => popupMenu(bridge, favoritesHeadingMenu(sidebarDeps)),
  favorite: (favorite: FavoriteRow) => popupMenu(bridge, favoriteMenu(sidebarDeps, favorite)),
  volume: (volume: Volume) => popupMenu(bridge, volumeMenu(sidebarDeps, volume)),
  savedServer: (server: SavedServer) => popupMenu(bridge, savedServerMenu(sidebarDeps, server)),
  connectedServer: (root: string) => popupMenu(bridge, connectedServerMenu(sidebarDeps, root)),
};
