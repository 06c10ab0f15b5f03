import { describe, expect, it } from 'vitest';
import { cleanMenu } from '../../src/main/menus/menu';
import type { MenuItem } from '../../src/main/menus/menu';
import {
  connectedServerMenu,
  favoriteMenu,
  favoritesHeadingMenu,
  savedServerMenu,
  volumeMenu,
} from '../../src/main/menus/sidebar-menus';
import type { SidebarMenuDeps } from '../../src/main/menus/sidebar-menus';
import type { SavedServer } from '../../src/main/stores/servers.svelte';
import type { Volume } from '../../src/shared/types';

function texts(items: MenuItem[]): string[] {
  return cleanMenu(items).map((item) => ('separator' in item ? '—' : item.text));
}

function item(items: MenuItem[], text: string): MenuItem & { enabled?: boolean; action: () => unknown } {
  const found = cleanMenu(items).find((entry) => !('separator' in entry) && entry.text === text);
  if (!found) throw new Error(`no item ${text}`);
  return found as never;
}

function deps(options: { hidden?: string[]; ejecting?: string[]; connection?: string | null; saved?: unknown[] } = {}): SidebarMenuDeps {
  const saved = options.saved ?? [];
  return {
    app: { hiddenPlaces: options.hidden ?? [], ejecting: new Set(options.ejecting ?? []) } as never,
    actions: {} as never,
    servers: {
      connectionOf: () => options.connection ?? null,
      save: (record: unknown) => saved.push(record),
    } as never,
    accelerator: () => null,
    mac: false,
  };
}

const volume = (ejectable: boolean): Volume => ({ name: 'USB & Co', path: '/media/u/usb', total: 10, available: 5, removable: true, ejectable });
const server: SavedServer = { id: 'a', name: 'Box', url: 'sftp://alice@box' };

describe('sidebar menus', () => {
  it('restores default favorites only while one is hidden', () => {
    expect(item(favoritesHeadingMenu(deps()), 'Restore Default Favorites').enabled).toBe(false);
    expect(item(favoritesHeadingMenu(deps({ hidden: ['desktop'] })), 'Restore Default Favorites').enabled).toBe(true);
  });

  it('offers folder items for a pinned folder and the enclosing folder for a file', () => {
    const folder = { key: 'path:/w', name: 'w', path: '/w', place: null, dir: true };
    expect(texts(favoriteMenu(deps(), folder))).toEqual([
      'Open',
      'Open in New Tab',
      'Open in Other Pane',
      '—',
      'Remove from Sidebar',
      '—',
      'Open in Terminal',
      'Show in File Manager',
    ]);
    const file = { key: 'path:/w/f.txt', name: 'f.txt', path: '/w/f.txt', place: null, dir: false };
    expect(texts(favoriteMenu(deps({ hidden: ['home'] }), file))).toEqual([
      'Open',
      'Show in Enclosing Folder',
      '—',
      'Remove from Sidebar',
      'Restore Default Favorites',
      '—',
      'Show in File Manager',
    ]);
  });

  it('names the volume in its eject item and disables it while ejecting', () => {
    expect(texts(volumeMenu(deps(), volume(false)))).not.toContain('Eject “USB && Co”');
    expect(item(volumeMenu(deps(), volume(true)), 'Eject “USB && Co”').enabled).toBe(true);
    expect(item(volumeMenu(deps({ ejecting: ['/media/u/usb'] }), volume(true)), 'Eject “USB && Co”').enabled).toBe(false);
  });

  it('connects or opens a saved server, and disconnects only a connected one', () => {
    expect(texts(savedServerMenu(deps(), server))).toEqual([
      'Connect',
      'Open in New Tab',
      'Open in Other Pane',
      '—',
      'Edit…',
      'Forget Saved Password',
      '—',
      'Remove from Sidebar',
    ]);
    const shown = texts(savedServerMenu(deps({ connection: 'sftp://alice@box' }), { ...server, url: 'smb://box/share' }));
    expect(shown[0]).toBe('Open');
    expect(shown).toContain('Disconnect “Box”');
    expect(shown).not.toContain('Forget Saved Password');
  });

  it('saves a connected root under its host name', () => {
    const saved: unknown[] = [];
    void item(connectedServerMenu(deps({ saved }), 'sftp://bob@h.example:2222'), 'Add to Sidebar').action();
    expect(saved).toEqual([{ name: 'h.example:2222', url: 'sftp://bob@h.example:2222' }]);
  });
});
