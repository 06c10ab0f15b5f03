import { isPlainObject } from '../../shared/storage';
import type { PaneId, SortSpec } from '../../shared/types';
import { readPinned } from './favorites';
import type { PinnedItem } from './favorites';

export const stateKey = 'korvel.state.v1';

export interface SavedTab {
  path: string;
  sort?: SortSpec;
}

// A side as saved; `path` and `sort` without `tabs` is the older one-tab form.
export interface SavedSide {
  tabs?: SavedTab[];
  index?: number;
  path?: string;
  sort?: unknown;
}

export interface Columns {
  size: number;
  modified: number;
  kind: number;
}

export interface Layout {
  split: number;
  sidebar: number;
  preview: number;
  terminal: number;
}

export type LayoutKey = keyof Layout;

export interface SavedState {
  left: SavedSide;
  right: SavedSide;
  active: PaneId;
  showPreview: boolean;
  showSidebar: boolean;
  showTerminal: boolean;
  columns: Columns;
  zoom: number;
  pinned: PinnedItem[];
  hiddenPlaces: string[];
  layout: Layout;
}

export const defaultColumns: Readonly<Columns> = { size: 90, modified: 166, kind: 112 };
export const defaultLayout: Readonly<Layout> = { split: 0.5, sidebar: 196, preview: 264, terminal: 220 };

// What the window takes from a stored state, every part checked on its own.
export interface ReadState {
  left: SavedSide | null;
  right: SavedSide | null;
  active: PaneId;
  showPreview: boolean;
  showSidebar: boolean;
  showTerminal: boolean;
  columns: Columns;
  zoom: number;
  pinned: PinnedItem[];
  hiddenPlaces: string[];
  layout: Partial<Layout>;
  // Older states kept these two here; they belong to the preferences now.
  showHidden?: boolean;
  showGit?: boolean;
}

const sortKeys = new Set(['name', 'size', 'modified', 'kind']);

export function readSort(value: unknown): SortSpec | undefined {
  if (!isPlainObject(value) || typeof value.key !== 'string' || !sortKeys.has(value.key)) return undefined;
  return {
    key: value.key as SortSpec['key'],
    descending: value.descending === true,
    foldersFirst: value.foldersFirst !== false,
  };
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

// The size column was 76 pixels wide before; such a width is read as today's default.
const oldSizeColumn = 76;

function readColumns(value: unknown): Columns {
  if (!isPlainObject(value)) return { ...defaultColumns };
  const columns = { ...defaultColumns };
  for (const key of Object.keys(defaultColumns) as (keyof Columns)[]) {
    if (isFiniteNumber(value[key])) columns[key] = value[key] as number;
  }
  if (value.size === oldSizeColumn) columns.size = defaultColumns.size;
  return columns;
}

function readSide(value: unknown): SavedSide | null {
  if (!isPlainObject(value)) return null;
  const side: SavedSide = {};
  if (Array.isArray(value.tabs)) {
    side.tabs = value.tabs
      .filter(isPlainObject)
      .map((tab) => ({ path: typeof tab.path === 'string' ? tab.path : '', sort: readSort(tab.sort) }));
  }
  if (isFiniteNumber(value.index)) side.index = value.index;
  if (typeof value.path === 'string') side.path = value.path;
  if (value.sort !== undefined) side.sort = readSort(value.sort);
  return side;
}

function readLayout(value: unknown): Partial<Layout> {
  if (!isPlainObject(value)) return {};
  const layout: Partial<Layout> = {};
  for (const key of Object.keys(defaultLayout) as LayoutKey[]) {
    if (isFiniteNumber(value[key])) layout[key] = value[key] as number;
  }
  return layout;
}

function readFavoritePaths(value: unknown): PinnedItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter((path): path is string => typeof path === 'string').map((path) => ({ path, dir: true }));
}

export function parseState(text: string | null): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text ?? '{}');
    return isPlainObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function readState(saved: Record<string, unknown>): ReadState {
  const result: ReadState = {
    left: readSide(saved.left),
    right: readSide(saved.right),
    active: saved.active === 'right' ? 'right' : 'left',
    showPreview: booleanOr(saved.showPreview, false),
    showSidebar: booleanOr(saved.showSidebar, true),
    showTerminal: booleanOr(saved.showTerminal, false),
    columns: readColumns(saved.columns),
    zoom: isFiniteNumber(saved.zoom) ? saved.zoom : 1,
    pinned: Array.isArray(saved.pinned) ? readPinned(saved.pinned) : readFavoritePaths(saved.favorites),
    hiddenPlaces: Array.isArray(saved.hiddenPlaces)
      ? saved.hiddenPlaces.filter((id): id is string => typeof id === 'string')
      : [],
    layout: readLayout(saved.layout),
  };
  if (typeof saved.showHidden === 'boolean') result.showHidden = saved.showHidden;
  if (typeof saved.showGit === 'boolean') result.showGit = saved.showGit;
  return result;
}
