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
