import { formatCount, formatSize } from '../../shared/format';
import type { Entry, FolderSize, GitStatus } from '../../shared/types';

type Sizes = ReadonlyMap<string, FolderSize | null>;

// Files count by their size, everything else by its measured size; an unmeasured item leaves
// the total to the files alone.
export function totalSize(entries: readonly Entry[], sizes: Sizes): number {
  let files = 0;
  let all = 0;
  let complete = true;
  for (const entry of entries) {
    if (entry.kind === 'file') {
      files += entry.size;
      all += entry.size;
      continue;
    }
    const measured = sizes.get(entry.path);
    if (measured) all += measured.bytes;
    else complete = false;
  }
  return complete ? all : files;
}

export function countText(selected: readonly Entry[], visibleCount: number, sizes: Sizes): string {
  const items = formatCount(visibleCount, 'item');
  if (selected.length === 0) return items;
  const total = totalSize(selected, sizes);
  const text = `${selected.length.toLocaleString()} of ${items} selected`;
  return total > 0 ? `${text}, ${formatSize(total)}` : text;
}

export function gitTooltip(git: GitStatus): string {
  let text = `Git: ${git.detached ? 'detached at' : 'on branch'} ${git.branch}`;
  if (git.ahead !== 0) text += `, ${git.ahead} ahead`;
  if (git.behind !== 0) text += `, ${git.behind} behind`;
  return text;
}
