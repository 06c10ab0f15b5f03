import { formatCount, formatSize } from '../../shared/format';
import type { GitStatus } from '../../shared/types';

export function countText(selection: { count: number; bytes: number }, visibleCount: number): string {
  const items = formatCount(visibleCount, 'item');
  if (selection.count === 0) return items;
  const text = `${selection.count.toLocaleString()} of ${items} selected`;
  return selection.bytes > 0 ? `${text}, ${formatSize(selection.bytes)}` : text;
}

export function gitTooltip(git: GitStatus): string {
  let text = `Git: ${git.detached ? 'detached at' : 'on branch'} ${git.branch}`;
  if (git.ahead !== 0) text += `, ${git.ahead} ahead`;
  if (git.behind !== 0) text += `, ${git.behind} behind`;
  return text;
}
