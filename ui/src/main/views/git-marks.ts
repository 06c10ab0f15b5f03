import type { Entry, GitState } from '../../shared/types';

export interface GitMark {
  mark: string;
  tooltip: string;
  color: string;
}

const marks: Record<Exclude<GitState, 'ignored'>, GitMark> = {
  conflicted: { mark: 'C', tooltip: 'Conflicted', color: 'var(--danger)' },
  modified: { mark: 'M', tooltip: 'Modified', color: '#d4972e' },
  added: { mark: 'A', tooltip: 'Added', color: 'var(--success)' },
  renamed: { mark: 'R', tooltip: 'Renamed', color: '#4a8fff' },
  untracked: { mark: 'U', tooltip: 'Untracked', color: '#2fb3a0' },
};

export function gitMark(entry: Entry, state: GitState | undefined): GitMark | null {
  if (!state || state === 'ignored') return null;
  const mark = marks[state];
  return entry.kind === 'dir' ? { ...mark, mark: '●' } : mark;
}
