import { describe, expect, it } from 'vitest';
import { EntryRows, EntryTable } from '../src/main/stores/entry-table';
import { listingFromAnswer, tableOfListing } from '../src/shared/entry-table';
import type { Entry } from '../src/shared/types';

const folder = '/home/user/odd';

function entry(name: string, change: Partial<Entry> = {}): Entry {
  const dot = name.lastIndexOf('.');
  return {
    name,
    path: `${folder}/${name}`,
    kind: 'file',
    size: 0,
    modified: 1_700_000_000_000,
    created: null,
    hidden: name.startsWith('.'),
    symlink: false,
    readonly: false,
    extension: dot > 0 ? name.slice(dot + 1) : '',
    ...change,
  };
}

// Awkward entries, as a listing answer may hold them.
const entries: Entry[] = [
  entry('a folder', { kind: 'dir', extension: '', size: 4096, created: 1_600_000_000_000 }),
  entry('bad\uFFFDname.txt'),
  // Two items whose names differ only in bytes shown as U+FFFD: one path shown twice.
  entry('bad\uFFFDname.txt', { size: 7 }),
  entry('x'.repeat(255) + '.log', { size: 2 ** 40 + 3 }),
  entry('huge.iso', { size: 2 ** 53 - 1, readonly: true }),
  entry('.hidden', { extension: '' }),
  entry('link', { symlink: true, kind: 'other', modified: null }),
  entry('pkg.app', { kind: 'package' }),
  entry(' leading and  double spaces '),
  entry('ünïcødé 名前 🎉.md'),
  // A path that is not the folder's path and the name.
  entry('shown\uFFFD', { path: `${folder}/shown\\x80` }),
  entry('f.TXT', { extension: 'TXT' }),
  entry('zero', { modified: 0, created: 0 }),
];

describe('EntryTable', () => {
  it('gives back exactly the entry the listing had, for every awkward entry', () => {
    const table = new EntryTable(folder, entries);
    expect(table.length).toBe(entries.length);
    for (let index = 0; index < entries.length; index += 1) {
      expect(table.at(index)).toStrictEqual(entries[index]);
      expect(table.name(index)).toBe(entries[index].name);
      expect(table.path(index)).toBe(entries[index].path);
      expect(table.hidden(index)).toBe(entries[index].hidden);
    }
    expect([table.at(-1), table.at(entries.length), table.at(1.5)]).toEqual([undefined, undefined, undefined]);
  });

  it('keeps an entry once made, so a row drawn again asks for the same object', () => {
    const table = new EntryTable(folder, entries);
    expect(table.at(3)).toBe(table.at(3));
  });

  it('holds an empty folder, the root folder and an empty name', () => {
    expect(new EntryTable(folder, []).length).toBe(0);
    expect(new EntryTable(folder, []).indexOfPath(`${folder}/x`)).toBe(-1);
    const root = [entry('etc', { path: '/etc', kind: 'dir' }), entry('', { path: '/' })];
    const table = new EntryTable('/', root);
    expect([table.at(0), table.at(1)]).toStrictEqual(root);
    expect([table.indexOfPath('/etc'), table.indexOfPath('/')]).toEqual([0, 1]);
  });

  it.each([
    ['a name', `${folder}/a folder`, [0]],
    ['a path shown twice', `${folder}/bad\uFFFDname.txt`, [1, 2]],
    ['a path that is not folder and name', `${folder}/shown\\x80`, [10]],
    ['the shown form of such a path', `${folder}/shown\uFFFD`, []],
    ['a part of a name', `${folder}/folder`, []],
    ['two names as one', `${folder}/link\u0000pkg.app`, []],
    ['another folder', `/elsewhere/link`, []],
    ['the folder itself', `${folder}/`, []],
  ])('finds the entries of %s by path', (_, path, indices) => {
    const table = new EntryTable(folder, entries);
    expect(table.indicesOfPath(path)).toEqual(indices);
    expect(table.indexOfPath(path)).toBe(indices[0] ?? -1);
  });
});

describe('EntryRows', () => {
  const table = new EntryTable(folder, entries);

  it('shows all rows, or those a filter of names keeps, in order', () => {
    const all = new EntryRows(table);
    expect(all.map((row) => row.name)).toEqual(entries.map((row) => row.name));
    const bad = all.where((name) => name.startsWith('bad') || name === 'link');
    expect(bad.map((row) => row.path)).toEqual([entries[1].path, entries[2].path, entries[6].path]);
    expect([bad.indexOfPath(entries[6].path), bad.indexOfPath(entries[0].path)]).toEqual([2, -1]);
    expect(bad.rowsOfPath(entries[1].path)).toEqual([0, 1]);
    expect(bad.at(2)).toBe(table.at(6));
    expect(bad.slice(1, 9)).toEqual([entries[2], entries[6]]);
    expect(bad.findName((name) => name === 'link')).toBe(2);
    expect(bad.find((row) => row.symlink)).toStrictEqual(entries[6]);
    expect([...EntryRows.empty]).toEqual([]);
  });

  it('holds 100,000 entries and finds the last one', () => {
    const many = Array.from({ length: 100_000 }, (_, index) => entry(`f${String(index).padStart(6, '0')}.dat`));
    const rows = new EntryRows(new EntryTable(folder, many));
    expect(rows.indexOfPath(many[99_999].path)).toBe(99_999);
    expect(rows.at(54_321)).toStrictEqual(many[54_321]);
    expect(rows.where((name) => name.endsWith('7.dat')).length).toBe(10_000);
  });
});

describe('a listing answered as columns', () => {
  // As the desktop window's web process extension sends them: names between NULs, starts counted
  // in UTF-16 code units, kinds by place, flags 1 hidden 2 symlink 4 read-only, NaN for no time.
  const columns = {
    count: 3,
    names: '\u0000.git\u0000😀.png\u0000moved\u0000',
    starts: Uint32Array.of(1, 6, 13, 19),
    oddIndices: Uint32Array.of(2),
    oddPaths: ['/elsewhere/moved'],
    extensions: ['', 'png'],
    extension: Uint32Array.of(0, 1, 0),
    kind: Uint8Array.of(0, 1, 3),
    flags: Uint8Array.of(1, 4, 2),
    size: Float64Array.of(0, 2 ** 40, 0),
    modified: Float64Array.of(Number.NaN, 1_700_000_000_000, -5),
    created: Float64Array.of(Number.NaN, Number.NaN, 0),
  };
  const expected: Entry[] = [
    { name: '.git', path: '/d/.git', kind: 'dir', size: 0, modified: null, created: null, hidden: true, symlink: false, readonly: false, extension: '' },
    { name: '😀.png', path: '/d/😀.png', kind: 'file', size: 2 ** 40, modified: 1_700_000_000_000, created: null, hidden: false, symlink: false, readonly: true, extension: 'png' },
    { name: 'moved', path: '/elsewhere/moved', kind: 'other', size: 0, modified: -5, created: 0, hidden: false, symlink: true, readonly: false, extension: '' },
  ];

  it('is held in a table made of the columns, not of its entries', () => {
    // The page script keeps the columns on the answer out of sight and its entries unmade.
    const answer = { path: '/d', parent: '/', segments: [], entries: [], hiddenCount: 0 };
    Object.defineProperty(answer, 'columns', { value: columns });
    const listing = listingFromAnswer(answer);
    expect(listing).toBe(answer);
    const table = tableOfListing(listing);
    expect(table.length).toBe(3);
    expect([0, 1, 2].map((index) => table.at(index))).toEqual(expected);
    expect(table.indexOfPath('/elsewhere/moved')).toBe(2);
    expect(table.indexOfPath('/d/😀.png')).toBe(1);
  });

  it('is made of its entries otherwise', () => {
    const listing = { path: folder, parent: '/home/user', segments: [], entries, hiddenCount: 0 };
    expect(listingFromAnswer(listing)).toBe(listing);
    expect([...new EntryRows(tableOfListing(listing))]).toEqual(entries);
  });
});
