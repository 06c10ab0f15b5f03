import { isRemote } from '../../shared/platform';
import type { Volume } from '../../shared/types';
import type { FileActions } from '../actions/file-actions';
import type { AppStore } from '../stores/app.svelte';
import type { FavoriteRow } from '../stores/favorites';
import type { SavedServer, ServersStore } from '../stores/servers.svelte';
import { menuText, separator } from './menu';
import type { MenuItem } from './menu';

export interface SidebarMenuDeps {
  app: AppStore;
  actions: FileActions;
  servers: ServersStore;
  accelerator: (command: string) => string | null;
  mac: boolean;
}

function revealText(mac: boolean): string {
  return mac ? 'Show in Finder' : 'Show in File Manager';
}

function someDefaultHidden(app: AppStore): boolean {
  return app.hiddenPlaces.length > 0;
}

// The address a connected root is listed under: without the scheme and a leading user.
export function serverName(root: string): string {
  const bare = root.startsWith('sftp://') ? root.slice('sftp://'.length) : root;
  return bare.slice(bare.lastIndexOf('@') + 1);
}

export function favoritesHeadingMenu(d: SidebarMenuDeps): MenuItem[] {
  return [{ text: 'Restore Default Favorites', enabled: someDefaultHidden(d.app), action: () => d.app.restoreFavorites() }];
}

export function favoriteMenu(d: SidebarMenuDeps, favorite: FavoriteRow): MenuItem[] {
  const { app, actions } = d;
  const local = !isRemote(favorite.path);
  return [
    { text: 'Open', action: () => actions.openLocation(favorite.path, favorite.dir) },
    { text: 'Open in New Tab', when: favorite.dir, action: () => app.newTab(app.activeId, favorite.path) },
    { text: 'Open in Other Pane', when: favorite.dir, action: () => app.inactive.navigate(favorite.path) },
    { text: 'Show in Enclosing Folder', when: !favorite.dir, action: () => actions.showInPane(favorite.path) },
    separator,
    { text: 'Remove from Sidebar', action: () => app.unpin(favorite.key) },
    { text: 'Restore Default Favorites', when: someDefaultHidden(app), action: () => app.restoreFavorites() },
    separator,
    { text: 'Open in Terminal', when: local && favorite.dir, action: () => actions.openTerminalAt(favorite.path) },
    { text: revealText(d.mac), when: local, action: () => actions.revealItem(favorite.path) },
  ];
}

export function volumeMenu(d: SidebarMenuDeps, volume: Volume): MenuItem[] {
  const { app, actions } = d;
  return [
    { text: 'Open', action: () => app.active.navigate(volume.path) },
    { text: 'Open in New Tab', action: () => app.newTab(app.activeId, volume.path) },
    { text: 'Open in Other Pane', action: () => app.inactive.navigate(volume.path) },
    separator,
    {
      text: `Eject “${menuText(volume.name)}”`,
      when: volume.ejectable,
      enabled: !app.ejecting.has(volume.path),
      accelerator: d.accelerator('eject'),
      action: () => actions.ejectVolume(volume),
    },
    separator,
    { text: 'Open in Terminal', action: () => actions.openTerminalAt(volume.path) },
    { text: revealText(d.mac), action: () => actions.revealItem(volume.path) },
  ];
}

export function savedServerMenu(d: SidebarMenuDeps, server: SavedServer): MenuItem[] {
  const { servers } = d;
  const connection = servers.connectionOf(server);
  return [
    { text: connection ? 'Open' : 'Connect', action: () => servers.openSaved(server) },
    { text: 'Open in New Tab', action: () => servers.openSaved(server, 'newTab') },
    { text: 'Open in Other Pane', action: () => servers.openSaved(server, 'other') },
    separator,
    {
      text: `Disconnect “${menuText(server.name)}”`,
      when: connection !== null,
      action: () => connection !== null && servers.disconnect(connection),
    },
    { text: 'Edit…', action: () => servers.showSheet(server) },
    { text: 'Forget Saved Password', when: server.url.startsWith('sftp:'), action: () => servers.forgetPassword(server) },
    separator,
    { text: 'Remove from Sidebar', action: () => servers.remove(server) },
  ];
}

export function connectedServerMenu(d: SidebarMenuDeps, root: string): MenuItem[] {
  const { servers } = d;
  return [
    { text: 'Open', action: () => servers.open(root) },
    { text: 'Open in New Tab', action: () => servers.open(root, 'newTab') },
    { text: 'Open in Other Pane', action: () => servers.open(root, 'other') },
    separator,
    { text: 'Disconnect', action: () => servers.disconnect(root) },
    { text: 'Add to Sidebar', action: () => servers.save({ name: serverName(root), url: root }) },
  ];
}
