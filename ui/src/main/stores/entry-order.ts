import type { SortKey, SortSpec } from '../../shared/types';
import type { EntryTable } from './entry-table';

// The back end's order of a listing, made again in the page from a held table, so that another
// sort needs no new listing. It follows the back end's comparison step by step: folders first when
// asked (whatever the direction), then the key, then the names in natural order, both reversed when
// descending. Names are in natural order: runs of ASCII digits by their value, other characters by
// their full lower-case form, and texts equal by that walk by their UTF-8 bytes (code points).

const replacement = '\uFFFD';
// Digit runs longer than this make a name without a key, as in the back end.
const longestKeyedRun = 0xffff;

function isDigit(unit: number): boolean {
  return unit >= 48 && unit <= 57;
}

function asciiLower(unit: number): number {
  return unit >= 65 && unit <= 90 ? unit + 32 : unit;
}

// A code unit moved so that comparing moved units orders texts by code point, as UTF-8 bytes do:
// surrogates go above U+E000-U+FFFF.
function codePointUnit(unit: number): number {
  if (unit < 0xd800) return unit;
  return unit >= 0xe000 ? unit - 0x800 : unit + 0x2000;
}

// Texts by code point: the order of their UTF-8 bytes.
export function compareCodePoints(a: string, b: string): number {
  const length = Math.min(a.length, b.length);
  for (let at = 0; at < length; at += 1) {
    const x = a.charCodeAt(at);
    const y = b.charCodeAt(at);
    if (x !== y) return codePointUnit(x) - codePointUnit(y);
  }
  return a.length - b.length;
}

function lowerCase(codePoint: number): string {
  return String.fromCodePoint(codePoint).toLowerCase();
}

// The end of the digit run at `at` and where it starts without its leading zeros.
function digitRun(text: string, at: number): { start: number; end: number } {
  let start = at;
  while (start < text.length && text.charCodeAt(start) === 48) start += 1;
  let end = start;
  while (end < text.length && isDigit(text.charCodeAt(end))) end += 1;
  return { start, end };
}

export function naturalCompare(a: string, b: string): number {
  let i = 0;
  let j = 0;
  for (;;) {
    while (i < a.length && j < b.length) {
      const x = a.charCodeAt(i);
      const y = b.charCodeAt(j);
      if ((x | y) >= 0x80 || (isDigit(x) && isDigit(y))) break;
      const order = asciiLower(x) - asciiLower(y);
      if (order !== 0) return order;
      i += 1;
      j += 1;
    }
    const aDone = i >= a.length;
    const bDone = j >= b.length;
    if (aDone && bDone) return compareCodePoints(a, b);
    if (aDone) return -1;
    if (bDone) return 1;
    if (isDigit(a.charCodeAt(i)) && isDigit(b.charCodeAt(j))) {
      const left = digitRun(a, i);
      const right = digitRun(b, j);
      const lengths = left.end - left.start - (right.end - right.start);
      if (lengths !== 0) return lengths;
      const order = compareCodePoints(a.slice(left.start, left.end), b.slice(right.start, right.end));
      if (order !== 0) return order;
      i = left.end;
      j = right.end;
      continue;
    }
    const x = a.codePointAt(i) as number;
    const y = b.codePointAt(j) as number;
    if (x !== y) {
      const order = compareCodePoints(lowerCase(x), lowerCase(y));
      if (order !== 0) return order;
    }
    i += x > 0xffff ? 2 : 1;
    j += y > 0xffff ? 2 : 1;
  }
}

// The name's natural-order key, compared with < as the back end compares its keys' bytes; null for
// a name that has none (a character whose lower-case form is more than one, a very long digit run).
// A digit run becomes "0", its length as one unit and its digits without leading zeros.
export function naturalKey(name: string): string | null {
  let key = '';
  let at = 0;
  while (at < name.length) {
    const unit = name.charCodeAt(at);
    if (isDigit(unit)) {
      const run = digitRun(name, at);
      if (run.end - run.start > longestKeyedRun) return null;
      key += `0${String.fromCharCode(run.end - run.start)}${name.slice(run.start, run.end)}`;
      at = run.end;
    } else if (unit < 0x80) {
      key += String.fromCharCode(asciiLower(unit));
      at += 1;
    } else {
      const codePoint = name.codePointAt(at) as number;
      const lower = lowerCase(codePoint);
      if (lower.length > 2 || (lower.length === 2 && (lower.codePointAt(0) as number) <= 0xffff)) return null;
      for (let index = 0; index < lower.length; index += 1) key += String.fromCharCode(codePointUnit(lower.charCodeAt(index)));
      at += codePoint > 0xffff ? 2 : 1;
    }
  }
  return key;
}

function compareNames(a: string, keyA: string | null, b: string, keyB: string | null): number {
  if (keyA === null || keyB === null) return naturalCompare(a, b);
  if (keyA !== keyB) return keyA < keyB ? -1 : 1;
  return compareCodePoints(a, b);
}

export function sameSort(a: SortSpec, b: SortSpec): boolean {
  return a.key === b.key && a.descending === b.descending && a.foldersFirst === b.foldersFirst;
}

// Whether the page can give the back end's order: a name shown with U+FFFD may stand for bytes
// that are not UTF-8, whose order only the back end knows.
export function sortable(table: EntryTable): boolean {
  return !table.namesInclude(replacement);
}

// Each table's indices in natural order of their names.
const rankings = new WeakMap<EntryTable, Uint32Array>();

// Names compared through their keys, each key made when first needed.
function nameComparison(table: EntryTable): (x: number, y: number) => number {
  const keys = new Map<number, string | null>();
  const keyOf = (index: number): string | null => {
    let key = keys.get(index);
    if (key === undefined) keys.set(index, (key = naturalKey(table.name(index))));
    return key;
  };
  return (x, y) => compareNames(table.name(x), keyOf(x), table.name(y), keyOf(y));
}

// The indices in the order they have in `listed` (the order the table came in) of folders, or of
// the rest, ascending.
function listedRun(table: EntryTable, listed: SortSpec, folders: boolean | null): number[] {
  const run: number[] = [];
  for (let index = 0; index < table.length; index += 1) if (folders === null || table.isFolder(index) === folders) run.push(index);
  return listed.descending ? run.reverse() : run;
}

// Two runs in name order made one: each of the shorter run's names is found in the longer by
// halving, so that a few folders among many files cost a few comparisons each.
function merged(shorter: number[], longer: number[], compare: (x: number, y: number) => number): number[] {
  const out: number[] = [];
  let from = 0;
  for (const index of shorter) {
    let low = from;
    let high = longer.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (compare(longer[middle], index) < 0) low = middle + 1;
      else high = middle;
    }
    for (; from < low; from += 1) out.push(longer[from]);
    out.push(index);
  }
  for (; from < longer.length; from += 1) out.push(longer[from]);
  return out;
}

function ranking(table: EntryTable, listed: SortSpec): Uint32Array {
  const known = rankings.get(table);
  if (known) return known;
  const compare = nameComparison(table);
  let byName: number[];
  if (listed.key !== 'name') {
    byName = Array.from({ length: table.length }, (_, index) => index).sort(compare);
  } else if (!listed.foldersFirst) {
    byName = listedRun(table, listed, null);
  } else {
    // Listed by name with folders first: two runs in name order.
    const folders = listedRun(table, listed, true);
    const rest = listedRun(table, listed, false);
    byName = folders.length <= rest.length ? merged(folders, rest, compare) : merged(rest, folders, compare);
  }
  const made = Uint32Array.from(byName);
  rankings.set(table, made);
  return made;
}

// Each index's place by the sort's key (equal keys, equal places), and the number of places;
// null for the name, which the ranks order.
function keyPlaces(table: EntryTable, key: SortKey): { places: Uint32Array; count: number } | null {
  if (key === 'name') return null;
  const places = new Uint32Array(table.length);
  if (key === 'kind') {
    const extensions = table.extensions;
    const byExtension = extensions.map((_, index) => index).sort((x, y) => naturalCompare(extensions[x], extensions[y]));
    const placeOf = new Uint32Array(extensions.length);
    for (let place = 0; place < byExtension.length; place += 1) placeOf[byExtension[place]] = place;
    for (let index = 0; index < table.length; index += 1) places[index] = placeOf[table.extensionIndex(index)];
    return { places, count: extensions.length };
  }
  // A missing time comes before any time.
  const values = new Float64Array(table.length);
  for (let index = 0; index < table.length; index += 1) {
    const value = key === 'size' ? table.size(index) : table.modifiedTime(index);
    values[index] = Number.isNaN(value) ? Number.NEGATIVE_INFINITY : value;
  }
  const distinct = values.slice().sort();
  let count = 0;
  for (let at = 0; at < distinct.length; at += 1) if (at === 0 || distinct[at] !== distinct[at - 1]) distinct[count++] = distinct[at];
  for (let index = 0; index < table.length; index += 1) {
    let low = 0;
    let high = count - 1;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (distinct[middle] < values[index]) low = middle + 1;
      else high = middle;
    }
    places[index] = low;
  }
  return { places, count };
}

// The table's indices in the order `sort` gives, from a table listed in the order `listed` gives;
// null when that is the order it has. The names' order is known, so one counting pass over it by
// each entry's group (folder or not, then its key's place) gives the order: stable, so names
// decide within a group.
export function sortedOrder(table: EntryTable, listed: SortSpec, sort: SortSpec): Uint32Array | null {
  const count = table.length;
  if (sameSort(listed, sort) || count < 2) return null;
  const byName = ranking(table, listed);
  const byKey = keyPlaces(table, sort.key);
  const places = byKey?.count ?? 1;
  const groups = sort.foldersFirst ? 2 * places : places;
  const group = (index: number): number => {
    let place = byKey ? byKey.places[index] : 0;
    if (sort.descending) place = places - 1 - place;
    return sort.foldersFirst && !table.isFolder(index) ? places + place : place;
  };
  const starts = new Uint32Array(groups + 1);
  for (let index = 0; index < count; index += 1) starts[group(index) + 1] += 1;
  for (let at = 1; at <= groups; at += 1) starts[at] += starts[at - 1];
  const order = new Uint32Array(count);
  for (let step = 0; step < count; step += 1) {
    const index = byName[sort.descending ? count - 1 - step : step];
    order[starts[group(index)]++] = index;
  }
  return order;
}
