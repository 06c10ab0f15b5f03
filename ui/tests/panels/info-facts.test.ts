import { describe, expect, it } from 'vitest';
import { durationText, severalSummary, sizeWithBytes, subjectFacts } from '../../src/main/panels/info/facts';
import type { Fact, SubjectFactsInput } from '../../src/main/panels/info/facts';
import type { Details, Entry, FolderSize } from '../../src/shared/types';

function entry(path: string, kind: Entry['kind'] = 'file', size = 0, extra: Partial<Entry> = {}): Entry {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  const extension = kind === 'file' && dot > 0 ? name.slice(dot + 1) : '';
  return { name, path, kind, size, modified: 0, created: null, hidden: false, symlink: false, readonly: false, extension, ...extra };
}

const details: Details = {
  permissions: 'rwxr-x---',
  mode: '750',
  owner: 'ada',
  group: 'staff',
  accessed: 0,
  linkTarget: '/data/real',
  items: 4,
  hiddenItems: 2,
};

function facts(input: Partial<SubjectFactsInput> & { entry: Entry }): Fact[] {
  return subjectFacts({ details: null, sizes: new Map(), git: null, dimensions: null, duration: null, locale: 'en-US', ...input });
}

function value(rows: Fact[], label: string): unknown {
  const row = rows.find((fact) => fact.label === label);
  if (!row) return undefined;
  return row.value.kind === 'text' ? row.value.text : row.value;
}

describe('info facts', () => {
  it.each([
    [999, '999 bytes'],
    [1000, '1.0 KB (1,000 bytes)'],
    [1_234_567, '1.2 MB (1,234,567 bytes)'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(sizeWithBytes(bytes, 'en-US')).toBe(text);
    expect(value(facts({ entry: entry('/a/f.bin', 'file', bytes) }), 'Size')).toBe(text);
  });

  it.each([
    [65, '1:05'],
    [59.9, '0:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
  ])('writes a duration of %d s as %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it('leaves out a duration that is not finite', () => {
    expect(value(facts({ entry: entry('/a/v.webm'), duration: Infinity }), 'Duration')).toBeUndefined();
    expect(value(facts({ entry: entry('/a/v.webm'), duration: 65 }), 'Duration')).toBe('1:05');
  });

  it('lists a local folder’s facts in their order, with hidden items, opened, original, permissions and owner', () => {
    const folder = entry('/home/ada/src', 'dir', 0, { created: 0, readonly: true });
    const sizes = new Map<string, FolderSize | null>([[folder.path, { bytes: 2_500_000, files: 12, folders: 3 }]]);
    const rows = facts({ entry: folder, details, sizes, git: 'modified', dimensions: null });
    expect(rows.map((row) => row.label)).toEqual([
      'Size', 'Contains', 'Created', 'Modified', 'Git', 'Opened', 'Original', 'Permissions', 'Owner', 'Locked', 'Where',
    ]);
    expect(value(rows, 'Size')).toEqual({ kind: 'folderSize', text: '2.5 MB (2,500,000 bytes)', counts: '12 files, 3 folders' });
    expect(value(rows, 'Contains')).toBe('4 items, 2 hidden');
    expect(value(rows, 'Git')).toBe('Modified inside');
    expect(value(rows, 'Original')).toBe('/data/real');
    expect(value(rows, 'Permissions')).toEqual({ kind: 'permissions', permissions: 'rwxr-x---', mode: '750' });
    expect(value(rows, 'Owner')).toBe('ada, staff');
    expect(value(rows, 'Locked')).toBe('Read-only');
    expect(value(rows, 'Where')).toBe('/home/ada');
  });

  it('words the git state, with “inside” only for a folder that is not ignored', () => {
    expect(value(facts({ entry: entry('/r/build', 'dir'), git: 'ignored' }), 'Git')).toBe('Ignored');
    expect(value(facts({ entry: entry('/r/a.c'), git: 'modified' }), 'Git')).toBe('Modified');
    expect(value(facts({ entry: entry('/r/new', 'dir'), git: 'untracked' }), 'Git')).toBe('Untracked inside');
  });

  it('gives a folder the Calculate link, then Calculating…, and no hidden count when there is none', () => {
    const folder = entry('/a/b', 'dir');
    expect(value(facts({ entry: folder }), 'Size')).toEqual({ kind: 'calculate' });
    expect(value(facts({ entry: folder, sizes: new Map([[folder.path, null]]) }), 'Size')).toEqual({ kind: 'calculating' });
    expect(value(facts({ entry: folder, details: { ...details, items: 1, hiddenItems: 0 } }), 'Contains')).toBe('1 item');
  });

  it('shows a remote folder without the rows that come from details', () => {
    const rows = facts({ entry: entry('sftp://ada@host/srv/www', 'dir') });
    expect(rows.map((row) => row.label)).toEqual(['Size', 'Modified', 'Where']);
    expect(value(rows, 'Where')).toBe('sftp://ada@host/srv');
  });

  it('gives the root its own path as Where', () => {
    expect(value(facts({ entry: entry('/', 'dir') }), 'Where')).toBe('/');
  });
});

describe('several items', () => {
  const files = [entry('/w/a', 'file', 1000), entry('/w/b', 'file', 2000), entry('/w/c', 'file', 3000)];

  it('sums files', () => {
    const summary = severalSummary(files, new Map(), '/w');
    expect(summary).toMatchObject({ heading: '3 items', size: '6.0 KB', calculate: false });
    expect(summary.facts.map((fact) => [fact.label, value([fact], fact.label)])).toEqual([
      ['Files', '3'],
      ['Where', '/w'],
    ]);
  });

  it('asks to calculate an unmeasured folder, then counts its size', () => {
    const targets = [...files, entry('/w/d', 'dir')];
    expect(severalSummary(targets, new Map(), '/w')).toMatchObject({
      heading: '4 items',
      size: '6.0 KB in files · ',
      calculate: true,
    });
    expect(severalSummary(targets, new Map([['/w/d', null]]), '/w')).toMatchObject({ calculate: true });
    const measured = severalSummary(targets, new Map([['/w/d', { bytes: 4000, files: 2, folders: 0 }]]), '/w');
    expect(measured).toMatchObject({ size: '10 KB', calculate: false });
    expect(measured.facts.map((fact) => fact.label)).toEqual(['Files', 'Folders', 'Where']);
  });

  it('falls back to the files’ bytes when an unmeasurable item blocks the total', () => {
    const summary = severalSummary([...files, entry('/w/fifo', 'other')], new Map(), '/w');
    expect(summary).toMatchObject({ size: '6.0 KB', calculate: false });
  });
});
