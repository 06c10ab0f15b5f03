import { formatCount, formatDate, formatSize } from '../../../shared/format';
import { parentPath } from '../../../shared/platform';
import type { Details, Entry, FolderSize, GitState } from '../../../shared/types';

// The rows of facts under the preview, as data the panel draws.

export type FactValue =
  | { kind: 'text'; text: string; path?: boolean }
  | { kind: 'folderSize'; text: string; counts: string }
  | { kind: 'calculating' }
  | { kind: 'calculate' }
  | { kind: 'permissions'; permissions: string; mode: string };

export interface Fact {
  label: string;
  value: FactValue;
}

type Sizes = ReadonlyMap<string, FolderSize | null>;

// Below 1,000 bytes the size text says it all; from there the exact count follows.
export function sizeWithBytes(bytes: number, locale?: string): string {
  if (bytes < 1000) return formatSize(bytes);
  return `${formatSize(bytes)} (${bytes.toLocaleString(locale)} bytes)`;
}

export function durationText(seconds: number): string {
  const total = Math.floor(seconds);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = String(total % 60).padStart(2, '0');
  if (hours === 0) return `${minutes}:${rest}`;
  return `${hours}:${String(minutes).padStart(2, '0')}:${rest}`;
}

const gitWords: Record<GitState, string> = {
  conflicted: 'Conflicted',
  modified: 'Modified',
  added: 'Added',
  renamed: 'Renamed',
  untracked: 'Untracked',
  ignored: 'Ignored',
};

export function gitText(state: GitState, entry: Pick<Entry, 'kind'>): string {
  const word = gitWords[state];
  return entry.kind === 'dir' && state !== 'ignored' ? `${word} inside` : word;
}

export function isFolderLike(entry: Pick<Entry, 'kind'>): boolean {
  return entry.kind === 'dir' || entry.kind === 'package';
}

export interface SubjectFactsInput {
  entry: Entry;
  details: Details | null;
  sizes: Sizes;
  git: GitState | null;
  dimensions: string | null;
  duration: number | null;
  locale?: string;
}

function sizeValue(input: SubjectFactsInput): FactValue {
  const { entry, sizes, locale } = input;
  if (entry.kind === 'file') return { kind: 'text', text: sizeWithBytes(entry.size, locale) };
  if (!sizes.has(entry.path)) return { kind: 'calculate' };
  const measured = sizes.get(entry.path);
  if (!measured) return { kind: 'calculating' };
  const counts = `${formatCount(measured.files, 'file')}, ${formatCount(measured.folders, 'folder')}`;
  return { kind: 'folderSize', text: sizeWithBytes(measured.bytes, locale), counts };
}

function text(label: string, value: string, path = false): Fact {
  return { label, value: path ? { kind: 'text', text: value, path } : { kind: 'text', text: value } };
}

export function subjectFacts(input: SubjectFactsInput): Fact[] {
  const { entry, details, git, dimensions, duration } = input;
  const facts: Fact[] = [{ label: 'Size', value: sizeValue(input) }];
  if (details && details.items !== null) {
    const hidden = details.hiddenItems ? `, ${details.hiddenItems.toLocaleString(input.locale)} hidden` : '';
    facts.push(text('Contains', formatCount(details.items, 'item') + hidden));
  }
  if (dimensions) facts.push(text('Dimensions', dimensions));
  if (duration !== null && Number.isFinite(duration)) facts.push(text('Duration', durationText(duration)));
  if (entry.created !== null) facts.push(text('Created', formatDate(entry.created)));
  facts.push(text('Modified', formatDate(entry.modified)));
  if (git) facts.push(text('Git', gitText(git, entry)));
  if (details?.accessed != null) facts.push(text('Opened', formatDate(details.accessed)));
  if (details?.linkTarget) facts.push(text('Original', details.linkTarget, true));
  if (details?.permissions) {
    facts.push({ label: 'Permissions', value: { kind: 'permissions', permissions: details.permissions, mode: details.mode } });
  }
  if (details?.owner) facts.push(text('Owner', details.group ? `${details.owner}, ${details.group}` : details.owner));
  if (entry.readonly) facts.push(text('Locked', 'Read-only'));
  facts.push(text('Where', parentPath(entry.path) || entry.path, true));
  return facts;
}

export interface SeveralSummary {
  heading: string;
  // The size line; with `calculate` set it ends in the "Calculate folders" link.
  size: string;
  calculate: boolean;
  facts: Fact[];
}

export function severalSummary(targets: readonly Entry[], sizes: Sizes, where: string): SeveralSummary {
  let fileBytes = 0;
  let files = 0;
  let folders = 0;
  let total: number | null = 0;
  for (const target of targets) {
    if (target.kind === 'file') {
      files += 1;
      fileBytes += target.size;
      if (total !== null) total += target.size;
      continue;
    }
    if (isFolderLike(target)) folders += 1;
    const measured = sizes.get(target.path);
    total = measured && total !== null ? total + measured.bytes : null;
  }
  const facts: Fact[] = [];
  if (files > 0) facts.push(text('Files', files.toLocaleString()));
  if (folders > 0) facts.push(text('Folders', folders.toLocaleString()));
  facts.push(text('Where', where, true));
  const calculate = folders > 0 && total === null;
  return {
    heading: formatCount(targets.length, 'item'),
    size: calculate ? `${formatSize(fileBytes)} in files · ` : formatSize(total ?? fileBytes),
    calculate,
    facts,
  };
}
