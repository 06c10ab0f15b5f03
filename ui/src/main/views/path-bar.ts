// What the path bar does with typed text: expansion, suggestion queries, completion, acceptance.
import { localSeparators } from '../../shared/platform';
import type { Separators } from '../../shared/platform';
import type { Entry } from '../../shared/types';

export function expandHome(text: string, home: string): string {
  if (home === '' || (text !== '~' && !text.startsWith('~/'))) return text;
  return home + text.slice(1);
}

export interface SuggestionQuery {
  folder: string;
  prefix: string;
  hidden: boolean;
}

// The folder to list and the lower-cased prefix that names must start with; none without a "/".
export function suggestionQuery(text: string): SuggestionQuery | null {
  const slash = text.lastIndexOf('/');
  if (slash < 0) return null;
  const folder = text.slice(0, slash) || '/';
  const prefix = text.slice(slash + 1).toLowerCase();
  return { folder, prefix, hidden: prefix.startsWith('.') };
}

export const suggestionLimit = 8;

export function suggestionsFrom(entries: readonly Entry[], query: SuggestionQuery): Entry[] {
  const result: Entry[] = [];
  for (const entry of entries) {
    if (entry.hidden && !query.hidden) continue;
    if (!entry.name.toLowerCase().startsWith(query.prefix)) continue;
    result.push(entry);
    if (result.length === suggestionLimit) break;
  }
  return result;
}

export function completionOf(text: string, name: string): string {
  return `${text.slice(0, text.lastIndexOf('/') + 1)}${name}/`;
}

// Tab: one (or the highlighted) suggestion completes; several extend to their shared prefix.
export function tabCompletion(text: string, names: readonly string[], highlighted: number): string | null {
  if (names.length === 0) return null;
  if (highlighted >= 0 && highlighted < names.length) return completionOf(text, names[highlighted]);
  if (names.length === 1) return completionOf(text, names[0]);
  const first = names[0];
  let length = first.length;
  for (const name of names.slice(1)) {
    let shared = 0;
    while (shared < length && shared < name.length && name[shared].toLowerCase() === first[shared].toLowerCase()) {
      shared += 1;
    }
    length = shared;
  }
  const typed = text.slice(text.lastIndexOf('/') + 1);
  if (length <= typed.length) return null;
  return text.slice(0, text.lastIndexOf('/') + 1) + first.slice(0, length);
}

// Trimmed, without trailing separators; a lone "/" stays. A "\\" ending a name is kept.
export function acceptedText(text: string, separators: Separators = localSeparators): string {
  const trimmed = text.trim();
  const stripped = trimmed.replace(separators.trailing, '');
  return stripped === '' && trimmed.startsWith('/') ? '/' : stripped;
}

// A server address opens through the servers store rather than the path resolver.
export function isServerText(text: string, paneIsRemote: boolean): boolean {
  return paneIsRemote || text.startsWith('sftp://') || /^(smb|afp|https?):\/\//i.test(text);
}

// How many leading crumbs give way so that the rest fits in `room`, given the crumbs' natural
// widths; the last crumb (the current folder) never does.
export function leadingCrumbsToHide(widths: number[], room: number): number {
  // Widths are fractional, laid out in 1/64 px: rounding is a unit or two, but anything more
  // shrinks the current crumb, and a name a fraction of a pixel too wide is cut with "…".
  const rounding = 2 / 64;
  let width = widths.reduce((sum, each) => sum + each, 0);
  let hidden = 0;
  while (hidden < widths.length - 1 && width > room + rounding) {
    width -= widths[hidden];
    hidden += 1;
  }
  return hidden;
}
