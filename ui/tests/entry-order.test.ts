import { describe, expect, it } from 'vitest';
import { naturalCompare, naturalKey, sortable, sortedOrder } from '../src/main/stores/entry-order';
import { EntryTable } from '../src/main/stores/entry-table';
import type { Entry, SortKey, SortSpec } from '../src/shared/types';

// Pairs in the back end's natural order (its own tests' cases that are well-formed UTF-8).
const ordered: [string, string][] = [
  ['file2', 'file10'],
  ['file02', 'file2'],
  ['Apple', 'apple'],
  ['a', 'B'],
  ['a', 'a1'],
  ['a1', 'ab'],
  ['', 'a'],
  ['x9', 'x10'],
  ['x10', 'x010a'],
  ['0', '000'],
  ['0', '00a'],
  ['v1.9', 'v1.10'],
  ['9', 'a'],
  ['-', '0'],
  ['9', '_'],
  ['12345678901234567890123456789', '123456789012345678901234567890'],
  ['99999999999999999999999999999', '100000000000000000000000000000'],
  ['F', 'é'],
  ['STRASSE', 'straße'],
  ['Éa', 'éb'],
  // By code point, as UTF-8 bytes order them: U+FF21 before an astral character.
  ['\uFF21', '😀'],
  ['\uE000', '😀'],
];

const awkward = [
  '', '0', '00', '000', '007', '7', '07a', 'a', 'A', 'a1', 'a01', 'a001b', 'ab', 'x9', 'x10', 'x010a', 'file2',
  'file10', 'file02', '-', '/', '9', ':', '_', '~', '\x7f', '12345678901234567890123456789',
  '123456789012345678901234567890', '099999999999999999999999999999', 'é', 'É', 'e\u0301', 'ß', 'ss', 'STRASSE',
  'straße', 'K', 'k', '\u212A', 'Σ', 'σ', 'ς', '\u023A', '\u2C65', 'İ', 'aİz', 'i\u0307', '😀', '\uFF21', '\uE000',
  '9'.repeat(200), `${'0'.repeat(200)}1`, `1${'0'.repeat(130)}`, '7'.repeat(65_536),
];

const sign = (value: number) => Math.sign(value) || 0;

describe('natural order', () => {
  it.each(ordered)('puts %j before %j', (a, b) => {
    expect(naturalCompare(a, b)).toBeLessThan(0);
    expect(naturalCompare(b, a)).toBeGreaterThan(0);
  });

  it('orders by keys as it compares, and is equal only for one text', () => {
    for (const a of awkward) {
      for (const b of awkward) {
        const order = sign(naturalCompare(a, b));
        expect(order === 0, `${a} / ${b}`).toBe(a === b);
        expect(sign(naturalCompare(b, a)) + order, `${a} / ${b}`).toBe(0);
        const keyA = naturalKey(a);
        const keyB = naturalKey(b);
        if (keyA === null || keyB === null || keyA === keyB) continue;
        expect(keyA < keyB ? -1 : 1, `${a} / ${b}`).toBe(order);
      }
    }
    expect(naturalKey('İ')).toBeNull();
    expect(naturalKey('7'.repeat(65_536))).toBeNull();
  });
});

const folder = '/f';

function entry(name: string, kind: Entry['kind'], size: number, modified: number | null, extension: string): Entry {
  return { name, path: `${folder}/${name}`, kind, size, modified, created: null, hidden: name.startsWith('.'), symlink: false, readonly: false, extension };
}

// In the order the back end lists them by size, ascending, folders not first.
const listedBySize = { key: 'size', descending: false, foldersFirst: false } satisfies SortSpec;
const entries: Entry[] = [
  entry('a10', 'file', 0, null, ''),
  entry('adir', 'dir', 0, 9, ''),
  entry('pkg.app', 'package', 0, 2, 'app'),
  entry('Zdir', 'dir', 0, 1, ''),
  entry('.hidden', 'file', 1, 5, ''),
  entry('é.txt', 'file', 2, 5, 'txt'),
  entry('a9', 'file', 3, 7, ''),
  entry('A.md', 'file', 10, 5, 'md'),
  entry('b.txt', 'file', 10, 5, 'txt'),
  entry('x.TXT', 'file', 10, 3, 'txt'),
];

const keys: SortKey[] = ['name', 'size', 'modified', 'kind'];
const specs: SortSpec[] = keys.flatMap((key) =>
  [false, true].flatMap((descending) => [false, true].map((foldersFirst) => ({ key, descending, foldersFirst }))),
);

function namesIn(table: EntryTable, listed: SortSpec, sort: SortSpec): string[] {
  const order = sortedOrder(table, listed, sort);
  return Array.from({ length: table.length }, (_, row) => table.name(order ? order[row] : row));
}

describe('sortedOrder', () => {
  it('gives the orders the back end gives, folders first whatever the direction', () => {
    const table = new EntryTable(folder, entries);
    const from = listedBySize;
    expect(namesIn(table, from, { key: 'name', descending: false, foldersFirst: true })).toEqual([
      'adir', 'Zdir', '.hidden', 'A.md', 'a9', 'a10', 'b.txt', 'pkg.app', 'x.TXT', 'é.txt',
    ]);
    expect(namesIn(table, from, { key: 'name', descending: true, foldersFirst: true })).toEqual([
      'Zdir', 'adir', 'é.txt', 'x.TXT', 'pkg.app', 'b.txt', 'a10', 'a9', 'A.md', '.hidden',
    ]);
    // Equal sizes fall back on the names, reversed too when descending.
    expect(namesIn(table, from, { key: 'size', descending: true, foldersFirst: false })).toEqual([
      'x.TXT', 'b.txt', 'A.md', 'a9', 'é.txt', '.hidden', 'Zdir', 'pkg.app', 'adir', 'a10',
    ]);
    // No time comes before any time.
    expect(namesIn(table, from, { key: 'modified', descending: false, foldersFirst: false })[0]).toBe('a10');
    expect(namesIn(table, from, { key: 'kind', descending: false, foldersFirst: true })).toEqual([
      'adir', 'Zdir', '.hidden', 'a9', 'a10', 'pkg.app', 'A.md', 'b.txt', 'x.TXT', 'é.txt',
    ]);
  });

  it('gives one order for a sort whatever order the table came in', () => {
    for (const listed of specs) {
      // The table as the back end would list it for `listed`.
      const base = new EntryTable(folder, entries);
      const start = listedBySize;
      const order = sortedOrder(base, start, listed);
      const table = new EntryTable(folder, order ? Array.from(order, (index) => entries[index]) : entries);
      for (const sort of specs) {
        expect(namesIn(table, listed, sort), `${JSON.stringify(listed)} -> ${JSON.stringify(sort)}`).toEqual(
          namesIn(base, start, sort),
        );
      }
    }
  });

  it('leaves a table with a name shown as U+FFFD to the back end', () => {
    expect(sortable(new EntryTable(folder, entries))).toBe(true);
    expect(sortable(new EntryTable(folder, [entry('bad\uFFFD', 'file', 0, 0, '')]))).toBe(false);
  });
});
