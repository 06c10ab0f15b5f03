// The page's contract with drag and drop, the keyboard handling and the tests: the roles and
// attributes the views put on their elements. Roles are written literally in the markup (the
// accessibility checks read them there): grid for a list, row for an entry, tab for a tab.
import type { PaneId } from '../../shared/types';

export const paneAttr = 'data-pane';
export const pathAttr = 'data-path';
export const dirAttr = 'data-dir';
export const tabAttr = 'data-tab';
export const dropDirAttr = 'data-drop-dir';
export const filterAttr = 'data-filter';

export function paneLabel(side: PaneId): string {
  return `${side} pane`;
}

export function tabsLabel(side: PaneId): string {
  return `${side} tabs`;
}

export function tabId(side: PaneId, index: number): string {
  return `${side}:${index}`;
}

export function gridSelector(side: PaneId): string {
  return `[role="grid"][${paneAttr}="${side}"]`;
}

export function filterSelector(side: PaneId): string {
  return `[${filterAttr}="${side}"]`;
}

// The list of a side, which keeps the keyboard focus between the fields and rows that close.
export function focusList(side: PaneId): void {
  document.querySelector<HTMLElement>(gridSelector(side))?.focus({ preventScroll: true });
}

// Where the focus goes when what held it closed: the open dialog, else the active list.
export function focusFallback(activeSide: PaneId): HTMLElement | null {
  const dialogs = document.querySelectorAll<HTMLElement>('[data-modal] [role="dialog"]');
  return dialogs[dialogs.length - 1] ?? document.querySelector<HTMLElement>(gridSelector(activeSide));
}
