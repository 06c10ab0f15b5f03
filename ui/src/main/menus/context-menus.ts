import { formatCount } from '../../shared/format';
import { isRemote, trashWord } from '../../shared/platform';
import type { Entry, OpenWithApp, SortKey, TemplateList } from '../../shared/types';
import type { FileActions } from '../actions/file-actions';
import type { CommandSource } from '../actions/run-command';
import type { AppStore } from '../stores/app.svelte';
import type { JobsStore } from '../stores/jobs.svelte';
import type { Pane } from '../stores/pane.svelte';
import { menuText, separator } from './menu';
import type { MenuItem, Submenu } from './menu';

export interface MenuDeps {
  app: AppStore;
  actions: FileActions;
  jobs: JobsStore;
  run: (name: string, source: CommandSource) => void;
  accelerator: (command: string) => string | null;
  mac: boolean;
}

const sortItems: [SortKey, string][] = [
  ['name', 'Name'],
  ['size', 'Size'],
  ['modified', 'Date Modified'],
  ['kind', 'Kind'],
];

function command(d: MenuDeps, text: string, name: string, extra: Partial<MenuItem> & { accel?: boolean } = {}): MenuItem {
  const { accel, ...rest } = extra as { accel?: boolean };
  return {
    text,
    accelerator: accel ? d.accelerator(name) : null,
    action: () => d.run(name, 'context'),
    ...(rest as object),
  };
}

// "Open With": the default application first, the others by name, then "Other…" where the host
// can choose another application (`other` null where it cannot). Null when there is nothing to
// offer at all.
export function openWithMenu(apps: OpenWithApp[], open: (app: string) => unknown, other: (() => unknown) | null): Submenu | null {
  const item = (app: OpenWithApp, text: string): MenuItem => ({ text, icon: app.icon, action: () => open(app.path) });
  const first = apps.filter((app) => app.isDefault);
  const rest = apps.filter((app) => !app.isDefault);
  if (apps.length === 0 && !other) return null;
  return {
    text: 'Open With',
    items: [
      ...first.map((app) => item(app, `${menuText(app.name)} (default)`)),
      separator,
      ...rest.map((app) => item(app, menuText(app.name))),
      separator,
      ...(other ? [{ text: 'Other…', action: other }] : []),
    ],
  };
}

// The menu of the items under a secondary click.
export function fileMenu(d: MenuDeps, pane: Pane, entry: Entry, openWith: MenuItem | null = null): MenuItem[] {
  const targets = pane.targets();
  const several = targets.length > 1;
  const single = targets.length === 1 ? entry : null;
  const local = !isRemote(pane.path);
  const other = `“${menuText(d.actions.otherPaneName())}”`;
  const phrase = several ? formatCount(targets.length, 'Item') : `“${menuText(entry.name)}”`;
  const folders = targets.filter((item) => item.kind === 'dir');
  const samePlace = d.app.inactive.path === pane.path;
  const reveal = d.mac ? 'Reveal in Finder' : 'Show in File Manager';
  return [
    { text: several ? `Open ${targets.length} Items` : 'Open', action: () => d.actions.openEntries(pane, targets) },
    ...(openWith && local ? [openWith] : []),
    { text: 'Show Package Contents', when: single?.kind === 'package', action: () => pane.open(entry, true) },
    command(d, folders.length > 1 ? `Open ${folders.length} Folders in New Tabs` : 'Open in New Tab', 'openInNewTab', {
      when: targets.length > 0 && folders.length === targets.length,
    }),
    separator,
    command(d, `Move to ${trashWord}`, 'trash', { when: local, accel: true }),
    separator,
    command(d, 'Get Info', 'getInfo', { accel: true }),
    command(d, 'Calculate Size', 'calculateSize', {
      when: local && targets.some((item) => item.kind === 'dir' || item.kind === 'package'),
      accel: true,
    }),
    command(d, 'Rename…', 'rename', { when: single !== null }),
    command(d, `Compress ${phrase}`, 'compress', { when: local }),
    command(d, 'Duplicate', 'duplicate', { accel: true }),
    { text: `Quick Look ${phrase}`, accelerator: d.accelerator('togglePreview'), action: () => d.run('getInfo', 'context') },
    separator,
    command(d, 'Copy', 'copy', { accel: true }),
    command(d, 'Cut', 'cut', { accel: true }),
    {
      text: 'Copy Path',
      items: [
        { text: several ? 'Full Paths' : 'Full Path', accelerator: d.accelerator('copyPath'), action: () => d.actions.copyPaths('path') },
        { text: several ? 'Names' : 'Name', action: () => d.actions.copyPaths('name') },
        { text: 'Enclosing Folder Path', action: () => d.actions.copyPaths('folder') },
      ],
    },
    separator,
    command(d, `Copy to ${other}`, 'copyToOther', { enabled: !samePlace, accel: true }),
    command(d, `Move to ${other}`, 'moveToOther', { enabled: !samePlace, accel: true }),
    separator,
    { text: 'Open in Terminal', when: local && single?.kind === 'dir', action: () => d.actions.openTerminalAt(entry.path) },
    { text: reveal, when: local && single !== null, action: () => d.actions.revealItem(entry.path) },
    command(d, 'Add to Sidebar', 'addToSidebar', { accel: true }),
    separator,
    command(d, 'Delete Immediately…', 'deleteForever', { accel: true }),
  ];
}

export function newFileMenu(d: MenuDeps, pane: Pane, templates: TemplateList): MenuItem[] {
  const create = (name: string, template: string | null) => () => d.actions.newFile(pane, name, template);
  const folder = templates.folder;
  return [
    { text: 'Text Document', action: create('untitled.txt', null) },
    { text: 'Markdown Document', action: create('untitled.md', null) },
    { text: 'Empty File', action: create('untitled', null) },
    separator,
    ...templates.files.map((file) => ({ text: menuText(file.name), action: create(file.name, file.path) })),
    separator,
    { text: 'Open Templates Folder', when: folder !== null, action: () => folder !== null && pane.navigate(folder) },
  ];
}

// The menu of a folder's background.
export function backgroundMenu(d: MenuDeps, pane: Pane, templates: TemplateList): MenuItem[] {
  const local = !isRemote(pane.path);
  const clipboard = d.app.clipboard;
  const count = clipboard ? formatCount(clipboard.paths.length, 'Item') : '';
  return [
    { text: 'New Folder', accelerator: d.accelerator('newFolder'), action: () => d.actions.createFolder(pane) },
    { text: 'New File', when: local, items: newFileMenu(d, pane, templates) },
    separator,
    command(d, clipboard ? `Paste ${count}` : 'Paste', 'paste', { enabled: clipboard !== null }),
    command(d, `Move ${count} Here`, 'pasteMove', { when: clipboard !== null && !clipboard.cut }),
    separator,
    {
      text: 'Sort By',
      items: sortItems.map(([key, text]) => ({ text, checked: pane.sort.key === key, action: () => pane.setSort(key) })),
    },
    { text: 'Show Hidden Files', checked: d.app.showHidden, action: () => d.run('toggleHidden', 'context') },
    separator,
    { text: 'Open in Terminal', when: local, action: () => d.actions.openTerminalAt(pane.path) },
    { text: d.mac ? 'Show in Finder' : 'Show in File Manager', when: local, action: () => d.actions.revealItem(pane.path) },
  ];
}

// The menu of a drop with Alt held.
export function dropMenu(d: MenuDeps, paths: string[], folder: string): MenuItem[] {
  return [
    { text: 'Copy Here', action: () => d.jobs.start({ kind: 'copy', sources: paths, destination: folder }) },
    { text: 'Move Here', action: () => d.jobs.start({ kind: 'move', sources: paths, destination: folder }) },
    { text: 'Link Here', action: () => d.actions.makeLinks(paths, folder) },
    separator,
    { text: 'Cancel', action: () => {} },
  ];
}
