import { describe, expect, it } from 'vitest';
import { cleanMenu } from '../../src/main/menus/menu';
import type { MenuItem } from '../../src/main/menus/menu';
import { terminalMenu } from '../../src/main/panels/terminal/menu';

function texts(items: MenuItem[]): string[] {
  return cleanMenu(items).map((item) => ('separator' in item ? '—' : item.text));
}

function menu(paneFolder: string, shellFolder: string | null) {
  const done: string[] = [];
  const host = {
    selection: () => 'picked',
    paste: (text: string) => void done.push(`paste ${text}`),
    selectAll: () => void done.push('selectAll'),
    clear: () => void done.push('clear'),
    goTo: (folder: string) => void done.push(`goTo ${folder}`),
  };
  const items = terminalMenu({
    host,
    paneFolder,
    shellFolder,
    showInPane: (path) => void done.push(`show ${path}`),
    hideAccelerator: 'F4',
    hide: () => void done.push('hide'),
    clipboard: {
      writeText: async (text) => void done.push(`copy ${text}`),
      readText: async () => 'from clipboard',
    },
    onError: () => {},
  });
  return { items, done };
}

describe('terminal menu', () => {
  it.each([
    ['/home/u', '/tmp', ['Copy', 'Paste', 'Select All', 'Clear', '—', 'Go to Pane’s Folder', 'Show Terminal’s Folder in Pane', '—', 'Hide Terminal']],
    ['/home/u', '/home/u', ['Copy', 'Paste', 'Select All', 'Clear', '—', 'Go to Pane’s Folder', '—', 'Hide Terminal']],
    ['sftp://u@h/srv', null, ['Copy', 'Paste', 'Select All', 'Clear', '—', 'Hide Terminal']],
    ['/tmp/odd\u0015name', '/home/u', ['Copy', 'Paste', 'Select All', 'Clear', '—', 'Show Terminal’s Folder in Pane', '—', 'Hide Terminal']],
  ])('for a pane in %j and a shell in %j', (pane, shell, expected) => {
    expect(texts(menu(pane, shell).items)).toEqual(expected);
  });

  it('copies the selection, pastes the clipboard and runs the rest', async () => {
    const { items, done } = menu('/home/u', '/tmp');
    for (const item of cleanMenu(items)) if (!('separator' in item) && 'action' in item) await item.action();
    expect(done).toEqual(['copy picked', 'paste from clipboard', 'selectAll', 'clear', 'goTo /home/u', 'show /tmp', 'hide']);
    const hide = cleanMenu(items).at(-1);
    expect(hide && 'accelerator' in hide ? hide.accelerator : null).toBe('F4');
  });
});
