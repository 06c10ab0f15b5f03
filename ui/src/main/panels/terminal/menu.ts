import { separator } from '../../menus/menu';
import type { MenuItem } from '../../menus/menu';
import { hasControl } from './terminal-host.svelte';

export interface TerminalMenuHost {
  selection(): string;
  paste(text: string): void;
  selectAll(): void;
  clear(): void;
  goTo(folder: string): void;
}

export interface TerminalMenuDeps {
  host: TerminalMenuHost;
  paneFolder: string;
  // The shell's folder, or null when it is not known.
  shellFolder: string | null;
  showInPane: (path: string) => void;
  hideAccelerator: string | null;
  hide: () => void;
  clipboard: Pick<Clipboard, 'readText' | 'writeText'>;
  onError: (error: unknown) => void;
}

export function terminalMenu(d: TerminalMenuDeps): MenuItem[] {
  const { host, paneFolder, shellFolder } = d;
  return [
    { text: 'Copy', action: () => d.clipboard.writeText(host.selection()).catch(d.onError) },
    {
      text: 'Paste',
      action: () => d.clipboard.readText().then((text) => host.paste(text), d.onError),
    },
    { text: 'Select All', action: () => host.selectAll() },
    { text: 'Clear', action: () => host.clear() },
    separator,
    {
      text: 'Go to Pane’s Folder',
      when: !paneFolder.includes('://') && !hasControl(paneFolder),
      action: () => host.goTo(paneFolder),
    },
    {
      text: 'Show Terminal’s Folder in Pane',
      when: shellFolder !== null && shellFolder !== paneFolder,
      action: () => shellFolder !== null && d.showInPane(shellFolder),
    },
    separator,
    { text: 'Hide Terminal', accelerator: d.hideAccelerator, action: d.hide },
  ];
}
