import { CommandTable } from '../../shared/commands';
import { hasShell, isMac } from '../../shared/platform';
import { api, bridge, prefs, shortcuts, showSettings } from '../../shared/services';
import { focusedTextField, undoTyping } from '../../shared/text-fields';
import { app, jobs, modal, servers, undo } from '../stores/main-window';
import { writeClipboardText } from './clipboard';
import { commandActions } from './command-actions';
import { FileActions } from './file-actions';
import { handleKeydownIn } from './keyboard';
import type { KeyEvent } from './keyboard';
import { createCommandRunner } from './run-command';
import type { CommandSource } from './run-command';

// The main window's actions, wired to its stores. The views call these.

export const actions = new FileActions({
  api,
  app,
  jobs,
  undo,
  servers,
  modal,
  confirmTrash: () => prefs.confirmTrash,
  undoLabel: () => shortcuts.label('undo'),
  writeText: writeClipboardText,
  message: hasShell ? (options) => bridge.invoke('plugin:dialog|message', { ...options }) : undefined,
});

// The manual update check belongs to the updater store, which registers it here.
let updateCheck: (() => unknown) | null = null;

export function setUpdateCheck(check: (() => unknown) | null): void {
  updateCheck = check;
}

function focusedText(): HTMLElement | null {
  const element = document.activeElement as HTMLElement | null;
  return element && (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA') ? element : null;
}

const table = commandActions({
  app,
  undo,
  servers,
  actions,
  showSettings: () => showSettings(),
  checkForUpdates: () => void updateCheck?.(),
  closeWindow: () => bridge.invoke('plugin:window|close'),
  focusFilter: (side) => document.querySelector<HTMLElement>(`[data-filter="${side}"]`)?.focus(),
  textUndo: () => {
    if (!focusedText()) return false;
    const field = focusedTextField();
    if (field) undoTyping(field);
    return true;
  },
});

const runner = createCommandRunner((name) => {
  const action = table[name];
  if (action) void Promise.resolve(action()).catch((error) => app.error(error));
});

export function runCommand(name: string, source: CommandSource = 'key'): void {
  runner.run(name, source);
}

export const noteTextTyping = (): void => runner.noteTextTyping();

// Our own dialogs, and the message dialogs and menus the shell's page script draws in the page:
// while one is open, keys belong to it.
const modalSelector = '[data-modal], .korvel-dialog-backdrop, .korvel-menu-layer';

export function handleKeydown(event: KeyboardEvent): void {
  handleKeydownIn(
    {
      mac: isMac,
      commandFor: (e) => shortcuts.commandFor(e),
      run: runCommand,
      noteTextTyping,
      modalOpen: () => document.querySelector(modalSelector) !== null,
      pane: () => app.active,
      innerHeight: () => window.innerHeight,
    },
    event as unknown as KeyEvent,
  );
}

export const commandNames = CommandTable.map((command) => command.name);
