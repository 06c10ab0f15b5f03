import { baseName } from '../../shared/platform';
import { isPlainObject } from '../../shared/storage';
import type { Favorite } from '../../shared/types';

// A pinned item is a built-in favorite by its id, or a folder or file the user added.
export type PinnedItem = { place: string } | { path: string; dir: boolean };

export interface FavoriteRow {
  key: string;
  name: string;
  path: string;
  place: string | null;
  dir: boolean;
}

export function favoriteKey(item: PinnedItem): string {
  return 'place' in item ? `place:${item.place}` : `path:${item.path}`;
}

export function readPinned(items: unknown[]): PinnedItem[] {
  const result: PinnedItem[] = [];
  for (const item of items) {
    if (!isPlainObject(item)) continue;
    if (typeof item.place === 'string') result.push({ place: item.place });
    else if (typeof item.path === 'string' && typeof item.dir === 'boolean') result.push({ path: item.path, dir: item.dir });
  }
  return result;
}

// The built-in favorites no pinned item names, in the back end's order, then the pinned list.
export function favoritesOrder(builtins: readonly Favorite[], pinned: readonly PinnedItem[]): PinnedItem[] {
  const named = new Set(pinned.flatMap((item) => ('place' in item ? [item.place] : [])));
  const unpinned = builtins.filter((favorite) => !named.has(favorite.id)).map((favorite) => ({ place: favorite.id }));
  return [...unpinned, ...pinned];
}

export function favoriteRows(
  order: readonly PinnedItem[],
  builtins: readonly Favorite[],
  hiddenPlaces: readonly string[],
): FavoriteRow[] {
  const byId = new Map(builtins.map((favorite) => [favorite.id, favorite]));
  const hidden = new Set(hiddenPlaces);
  const rows: FavoriteRow[] = [];
  for (const item of order) {
    if (!('place' in item)) {
      rows.push({ key: favoriteKey(item), name: baseName(item.path) || item.path, path: item.path, place: null, dir: item.dir });
      continue;
    }
    const favorite = byId.get(item.place);
    if (!favorite || hidden.has(item.place)) continue;
    rows.push({ key: favoriteKey(item), name: favorite.name, path: favorite.path, place: favorite.id, dir: true });
  }
  return rows;
}

// The new order after dropping the row `key` at `index`, a position among the shown rows counted
// before the move (0 before the first row, the row count after the last).
export function movedOrder(order: readonly PinnedItem[], shownKeys: readonly string[], key: string, index: number): PinnedItem[] {
  const from = shownKeys.indexOf(key);
  const moved = order.find((item) => favoriteKey(item) === key);
  if (from < 0 || !moved) return [...order];
  const others = shownKeys.filter((shown) => shown !== key);
  const before = others[index > from ? index - 1 : index];
  const rest = order.filter((item) => item !== moved);
  const at = (wanted: string | undefined) => rest.findIndex((item) => favoriteKey(item) === wanted);
  if (before !== undefined) {
    rest.splice(at(before), 0, moved);
    return rest;
  }
  const last = others.at(-1);
  if (last === undefined) rest.push(moved);
  else rest.splice(at(last) + 1, 0, moved);
  return rest;
}
