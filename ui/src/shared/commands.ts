import { normalizeChord } from './chords';
import type { Chord } from './chords';
import { isMac, trashWord } from './platform';

export type CommandGroup = 'Korvel' | 'File' | 'Edit' | 'View' | 'Go' | 'Window';

export const commandGroups: readonly CommandGroup[] = ['Korvel', 'File', 'Edit', 'View', 'Go', 'Window'];

export interface CommandInfo {
  name: string;
  group: CommandGroup;
  label: string;
  // Default chords; "Mod" is the primary modifier of the platform.
  keys: readonly string[];
  // A fixed command keeps its default chords: the user cannot rebind it.
  fixed?: boolean;
}

type Row = [name: string, group: CommandGroup, label: string, keys: readonly string[], fixed?: boolean];

function rows(mac: boolean, trash: string): Row[] {
  return [
    ['openSettings', 'Korvel', 'Settings…', ['Mod+Comma']],
    ['checkForUpdates', 'Korvel', 'Check for Updates…', []],
    ['newTab', 'File', 'New Tab', ['Mod+KeyT']],
    ['newFolder', 'File', 'New Folder', ['Shift+Mod+KeyN', 'F7']],
    ['open', 'File', 'Open', ['Mod+KeyO', 'Mod+ArrowDown', 'Enter']],
    ['openPackage', 'File', 'Show Package Contents', ['Alt+Mod+ArrowDown', 'Shift+Enter', 'Alt+Enter']],
    ['openInNewTab', 'File', 'Open in New Tab', []],
    ['getInfo', 'File', 'Get Info', ['Mod+KeyI']],
    ['calculateSize', 'File', 'Calculate Size', ['Alt+Mod+KeyI']],
    ['addToSidebar', 'File', 'Add to Sidebar', mac ? ['Ctrl+Mod+KeyT'] : []],
    ['rename', 'File', 'Rename', ['F2', 'Shift+F6']],
    ['compress', 'File', 'Compress', []],
    ['duplicate', 'File', 'Duplicate', ['Mod+KeyD']],
    ['copyToOther', 'File', 'Copy to Other Pane', ['F5']],
    ['moveToOther', 'File', 'Move to Other Pane', ['F6']],
    ['trash', 'File', `Move to ${trash}`, ['Mod+Backspace', 'Mod+Delete', 'Delete', 'F8']],
    ['deleteForever', 'File', 'Delete Immediately', ['Alt+Mod+Backspace', 'Alt+Mod+Delete', 'Shift+Delete', 'Shift+F8']],
    ['eject', 'File', 'Eject', ['Mod+KeyE']],
    ['closeTab', 'File', 'Close Tab', ['Mod+KeyW']],
    ['closeWindow', 'File', 'Close Window', ['Shift+Mod+KeyW']],
    ['reopenTab', 'File', 'Reopen Closed Tab', ['Shift+Mod+KeyT']],
    ['undo', 'Edit', 'Undo', ['Mod+KeyZ']],
    ['cut', 'Edit', 'Cut', ['Mod+KeyX'], true],
    ['copy', 'Edit', 'Copy', ['Mod+KeyC'], true],
    ['paste', 'Edit', 'Paste', ['Mod+KeyV'], true],
    ['pasteMove', 'Edit', 'Move Items Here', ['Alt+Mod+KeyV']],
    ['selectAll', 'Edit', 'Select All', ['Mod+KeyA'], true],
    ['copyPath', 'Edit', 'Copy Path', ['Alt+Mod+KeyC']],
    ['focusFilter', 'Edit', 'Filter', ['Mod+KeyF']],
    ['toggleSidebar', 'View', 'Show Sidebar', ['Alt+Mod+KeyS']],
    ['togglePreview', 'View', 'Show Preview', ['Space', 'Mod+KeyY']],
    ['toggleTerminal', 'View', 'Show Terminal', ['F4', 'Ctrl+Backquote']],
    ['toggleHidden', 'View', 'Show Hidden Files', ['Shift+Mod+Period']],
    ['toggleGit', 'View', 'Show Git Status', []],
    ['sortName', 'View', 'Sort by Name', []],
    ['sortSize', 'View', 'Sort by Size', []],
    ['sortModified', 'View', 'Sort by Date Modified', []],
    ['sortKind', 'View', 'Sort by Kind', []],
    ['refresh', 'View', 'Refresh', ['Mod+KeyR']],
    ['swapPanes', 'View', 'Swap Panes', ['Mod+KeyU']],
    ['mirror', 'View', 'Same Folder in Other Pane', ['Alt+Mod+KeyU']],
    ['zoomIn', 'View', 'Zoom In', ['Mod+Equal', 'Mod+Plus']],
    ['zoomOut', 'View', 'Zoom Out', ['Mod+Minus']],
    ['zoomReset', 'View', 'Actual Size', ['Mod+Digit0']],
    ['back', 'Go', 'Back', ['Mod+BracketLeft']],
    ['forward', 'Go', 'Forward', ['Mod+BracketRight']],
    ['up', 'Go', 'Enclosing Folder', ['Mod+ArrowUp', 'Backspace']],
    ['home', 'Go', 'Home', ['Shift+Mod+KeyH']],
    ['desktop', 'Go', 'Desktop', ['Shift+Mod+KeyD']],
    ['documents', 'Go', 'Documents', ['Shift+Mod+KeyO']],
    ['downloads', 'Go', 'Downloads', ['Alt+Mod+KeyL']],
    // Only macOS has an Applications folder to go to.
    ...(mac ? [['applications', 'Go', 'Applications', ['Shift+Mod+KeyA']] satisfies Row] : []),
    ['goTo', 'Go', 'Go to Folder…', ['Shift+Mod+KeyG']],
    ['connectToServer', 'Go', 'Connect to Server…', ['Mod+KeyK']],
    ['editLocation', 'Go', 'Edit Location', ['Mod+KeyL']],
    ['terminal', 'Go', 'Open in Terminal', ['Alt+Mod+KeyT']],
    ['switchPane', 'Go', 'Switch Pane', ['Tab', 'Shift+Tab']],
    ['prevTab', 'Window', 'Show Previous Tab', ['Ctrl+Shift+Tab', 'Shift+Mod+BracketLeft']],
    ['nextTab', 'Window', 'Show Next Tab', ['Ctrl+Tab', 'Shift+Mod+BracketRight']],
  ];
}

// The user commands in their fixed order, with the wording and defaults of one platform.
export function commandTableFor(mac: boolean, trash: string): readonly CommandInfo[] {
  return rows(mac, trash).map(([name, group, label, keys, fixed]) =>
    fixed ? { name, group, label, keys, fixed } : { name, group, label, keys },
  );
}

export const CommandTable: readonly CommandInfo[] = commandTableFor(isMac, trashWord);

// A command's default chords in normal form; chords that do not parse are left out.
export function defaultChords(command: string, table: readonly CommandInfo[] = CommandTable, mac = isMac): Chord[] {
  const keys = table.find((info) => info.name === command)?.keys ?? [];
  return keys.map((key) => normalizeChord(key, mac)).filter((chord): chord is Chord => chord !== null);
}
