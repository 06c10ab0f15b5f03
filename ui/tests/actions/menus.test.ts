import { describe, expect, it } from 'vitest';
import { backgroundMenu, fileMenu, openWithMenu } from '../../src/main/menus/context-menus';
import type { MenuDeps } from '../../src/main/menus/context-menus';
import { buildAppMenu, cleanMenu, menuText, separator } from '../../src/main/menus/menu';
import type { MenuItem } from '../../src/main/menus/menu';
import type { Pane } from '../../src/main/stores/pane.svelte';
import type { Entry } from '../../src/shared/types';
import { entry } from '../support/fake-folders';

function texts(items: MenuItem[]): string[] {
  return cleanMenu(items).map((item) => ('separator' in item ? '—' : item.text));
}

function deps(other = '/home/b', clipboard: { paths: string[]; cut: boolean } | null = null): MenuDeps {
  return {
    app: { inactive: { path: other }, clipboard, showHidden: false } as never,
    actions: { otherPaneName: () => other.split('/').pop() } as never,
    jobs: {} as never,
    run: () => {},
    accelerator: () => null,
    mac: false,
  };
}

function pane(path: string, targets: Entry[]): Pane {
  return { path, targets: () => targets, sort: { key: 'name' } } as unknown as Pane;
}

describe('menus', () => {
  it('lists Open With with the default first, the others, then Other…, and opens with the chosen one', () => {
    const opened: string[] = [];
    let other = 0;
    const apps = [
      { name: 'Text & Code', path: '/usr/share/applications/code.desktop', isDefault: false, icon: null },
      { name: 'Editor', path: '/usr/share/applications/editor.desktop', isDefault: true, icon: '/cache/e.png' },
    ];
    const menu = openWithMenu(apps, (path) => opened.push(path), () => (other += 1));
    expect(menu && texts(menu.items)).toEqual(['Editor (default)', '—', 'Text && Code', '—', 'Other…']);
    const items = cleanMenu(menu!.items).filter((item) => 'action' in item) as { action: () => unknown; icon?: string | null }[];
    expect(items[0].icon).toBe('/cache/e.png');
    items[1].action();
    items[2].action();
    expect(opened).toEqual(['/usr/share/applications/code.desktop']);
    expect(other).toBe(1);
    // With no application listed, "Other…" is still offered.
    const bare = openWithMenu([], () => {}, () => (other += 1));
    expect(texts(bare!.items)).toEqual(['Other…']);
    (cleanMenu(bare!.items)[0] as { action: () => unknown }).action();
    expect(other).toBe(2);
    // Where the host has no chooser of applications, no "Other…" that could not work.
    expect(texts(openWithMenu(apps, () => {}, null)!.items)).toEqual(['Editor (default)', '—', 'Text && Code']);
    expect(openWithMenu([], () => {}, null)).toBeNull();
    // Offered on this system for local items, never on a server.
    const row = entry('/home/a/x.txt');
    expect(texts(fileMenu(deps(), pane('/home/a', [row]), row, menu))).toContain('Open With');
    expect(texts(fileMenu(deps('sftp://h/x'), pane('sftp://h/x', [row]), row, menu))).not.toContain('Open With');
  });

  it('drops false conditions and stray separators', () => {
    const action = () => {};
    const items: MenuItem[] = [separator, { text: 'A', action }, separator, { text: 'B', when: false, action }, separator, { text: 'C', action }, separator];
    expect(texts(items)).toEqual(['A', '—', 'C']);
  });

  it('doubles ampersands in names', () => {
    expect(menuText('R&D.txt')).toBe('R&&D.txt');
  });

  it('answers no menu bar outside macOS', () => {
    expect(buildAppMenu(false, true)).toBeNull();
  });

  it('offers counts and no rename for three selected rows', () => {
    const rows = ['a', 'b', 'c'].map((name) => entry(`/home/a/${name}`));
    const shown = texts(fileMenu(deps(), pane('/home/a', rows), rows[0]));
    expect(shown).toContain('Open 3 Items');
    expect(shown).toContain('Compress 3 Items');
    expect(shown).toContain('Quick Look 3 Items');
    expect(shown).not.toContain('Rename…');
  });

  it('leaves local-only items out on a server and disables transfers to the same folder', () => {
    const row = entry('sftp://h/x/R&D.txt');
    const items = cleanMenu(fileMenu(deps('sftp://h/x'), pane('sftp://h/x', [row]), row));
    const shown = items.map((item) => ('separator' in item ? '—' : item.text));
    for (const local of ['Move to Trash', 'Calculate Size', 'Compress “R&&D.txt”', 'Open in Terminal', 'Show in File Manager'])
      expect(shown).not.toContain(local);
    const copyTo = items.find((item) => !('separator' in item) && item.text === 'Copy to “x”');
    expect(copyTo).toMatchObject({ enabled: false });
    const local = texts(fileMenu(deps(), pane('/home/a', [entry('/home/a/R&D.txt')]), entry('/home/a/R&D.txt')));
    expect(local).toContain('Compress “R&&D.txt”');
  });

  it('names the clipboard in the background menu', () => {
    const noTemplates = { folder: null, files: [] };
    const copied = texts(backgroundMenu(deps('/home/b', { paths: ['/a', '/b'], cut: false }), pane('/home/a', []), noTemplates));
    expect(copied).toEqual(expect.arrayContaining(['Paste 2 Items', 'Move 2 Items Here']));
    const cut = texts(backgroundMenu(deps('/home/b', { paths: ['/a', '/b'], cut: true }), pane('/home/a', []), noTemplates));
    expect(cut).toContain('Paste 2 Items');
    expect(cut).not.toContain('Move 2 Items Here');
    const newFile = cleanMenu(backgroundMenu(deps(), pane('/home/a', []), noTemplates)).find(
      (item) => !('separator' in item) && item.text === 'New File',
    );
    expect(newFile && 'items' in newFile ? texts(newFile.items) : []).toEqual(['Text Document', 'Markdown Document', 'Empty File']);
  });
});
