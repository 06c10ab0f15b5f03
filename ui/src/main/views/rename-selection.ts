import type { Entry } from '../../shared/types';

// The part of the name selected when inline editing starts: the stem, unless the item is a
// folder or its only dot is the first character.
export function renameSelectionEnd(entry: Pick<Entry, 'name' | 'kind'>): number {
  const dot = entry.name.lastIndexOf('.');
  return dot > 0 && entry.kind !== 'dir' ? dot : entry.name.length;
}
