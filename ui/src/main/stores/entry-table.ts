import type { Entry, EntryKind } from '../../shared/types';

// A folder's entries held as columns: typed arrays, one text of all names and a table of the few
// distinct extensions, instead of an object per entry. A collection of the page's heap then marks a
// handful of objects for a folder of 100,000 entries, not 100,000 of them with their strings, so
// scrolling a large folder never waits for one. An `Entry` is made only when asked for (a drawn
// row, a target of a command), and the last ones made are kept, so a row asks for the same object
// each time it is drawn.

const kinds: readonly EntryKind[] = ['dir', 'file', 'package', 'other'];
const hiddenBit = 1;
const symlinkBit = 2;
const readonlyBit = 4;
// Entries kept once made; past this the keeping starts over (a window shows well under it).
const keptEntries = 2048;
// Up to this many paths are looked up one by one; more in one pass over the rows.
const searchedPaths = 64;

function folderPrefix(folder: string): string {
  return folder.endsWith('/') ? folder : `${folder}/`;
}

// Whether `path` is `prefix` and `name`, without making that text. Searches anchored at their
// place: JavaScriptCore runs them some twice as fast as startsWith and endsWith.
function joins(path: string, prefix: string, name: string): boolean {
  return (
    path.length === prefix.length + name.length &&
    path.lastIndexOf(prefix, 0) === 0 &&
    path.indexOf(name, prefix.length) === prefix.length
  );
}

// Each kind's place in `kinds`; one this page does not know takes the first place.
const kindPlaces = new Map<string, number>(kinds.map((kind, place) => [kind, place]));

export class EntryTable {
  readonly length: number;
  readonly hiddenCount: number;
  // Every name between NULs, which no name holds: "\0a\0b\0". Name i runs from starts[i] to
  // starts[i + 1] - 1, and a name is found by one search of the text.
  readonly #names: string;
  readonly #starts: Uint32Array;
  readonly #prefix: string;
  // Paths that are not the folder's path and the name (a name shown with U+FFFD, say), by index.
  readonly #paths: Map<number, string>;
  readonly #extensions: string[];
  readonly #extension: Uint32Array;
  readonly #kind: Uint8Array;
  readonly #flags: Uint8Array;
  readonly #size: Float64Array;
  // NaN stands for null.
  readonly #modified: Float64Array;
  readonly #created: Float64Array;
  #kept = new Map<number, Entry>();

  // One pass over the entries, written for the engines' fast paths: the columns in locals, the
  // extension looked up only when it changes, the path compared in place. It runs once per listing,
  // over every entry, on the page's thread.
  constructor(folder: string, entries: readonly Entry[]) {
    const count = entries.length;
    const prefix = folderPrefix(folder);
    const paths = new Map<number, string>();
    const extensions: string[] = [];
    const starts = new Uint32Array(count + 1);
    const extensionOf = new Uint32Array(count);
    const kind = new Uint8Array(count);
    const flags = new Uint8Array(count);
    const size = new Float64Array(count);
    const modified = new Float64Array(count);
    const created = new Float64Array(count);
    const extensionIndex = new Map<string, number>();
    const names: string[] = new Array<string>(count);
    let lastExtension: string | null = null;
    let lastExtensionIndex = 0;
    let offset = 1;
    let hidden = 0;
    for (let index = 0; index < count; index += 1) {
      const entry = entries[index];
      const name = entry.name;
      names[index] = name;
      starts[index] = offset;
      offset += name.length + 1;
      if (!joins(entry.path, prefix, name)) paths.set(index, entry.path);
      const extension = entry.extension;
      if (extension !== lastExtension) {
        let found = extensionIndex.get(extension);
        if (found === undefined) {
          found = extensions.push(extension) - 1;
          extensionIndex.set(extension, found);
        }
        lastExtension = extension;
        lastExtensionIndex = found;
      }
      extensionOf[index] = lastExtensionIndex;
      kind[index] = kindPlaces.get(entry.kind) ?? 0;
      if (entry.hidden) hidden += 1;
      flags[index] = (entry.hidden ? hiddenBit : 0) | (entry.symlink ? symlinkBit : 0) | (entry.readonly ? readonlyBit : 0);
      size[index] = entry.size;
      modified[index] = entry.modified ?? Number.NaN;
      created[index] = entry.created ?? Number.NaN;
    }
    starts[count] = offset;
    this.length = count;
    this.hiddenCount = hidden;
    this.#prefix = prefix;
    this.#paths = paths;
    this.#extensions = extensions;
    this.#starts = starts;
    this.#extension = extensionOf;
    this.#kind = kind;
    this.#flags = flags;
    this.#size = size;
    this.#modified = modified;
    this.#created = created;
    this.#names = `\u0000${names.join('\u0000')}\u0000`;
  }

  name(index: number): string {
    return this.#names.slice(this.#starts[index], this.#starts[index + 1] - 1);
  }

  path(index: number): string {
    return this.#paths.get(index) ?? this.#prefix + this.name(index);
  }

  hidden(index: number): boolean {
    return (this.#flags[index] & hiddenBit) !== 0;
  }

  isFolder(index: number): boolean {
    return this.#kind[index] === 0;
  }

  size(index: number): number {
    return this.#size[index];
  }

  isFile(index: number): boolean {
    return kinds[this.#kind[index]] === 'file';
  }

  // NaN for none.
  modifiedTime(index: number): number {
    return this.#modified[index];
  }

  // The distinct extensions; `extensionIndex` gives an entry's place among them.
  get extensions(): readonly string[] {
    return this.#extensions;
  }

  extensionIndex(index: number): number {
    return this.#extension[index];
  }

  // Whether some name holds `text`.
  namesInclude(text: string): boolean {
    return this.#names.includes(text);
  }

  at(index: number): Entry | undefined {
    if (!Number.isInteger(index) || index < 0 || index >= this.length) return undefined;
    const kept = this.#kept.get(index);
    if (kept) return kept;
    if (this.#kept.size >= keptEntries) this.#kept = new Map();
    const flags = this.#flags[index];
    const modified = this.#modified[index];
    const created = this.#created[index];
    const entry: Entry = {
      name: this.name(index),
      path: this.path(index),
      kind: kinds[this.#kind[index]],
      size: this.#size[index],
      modified: Number.isNaN(modified) ? null : modified,
      created: Number.isNaN(created) ? null : created,
      hidden: (flags & hiddenBit) !== 0,
      symlink: (flags & symlinkBit) !== 0,
      readonly: (flags & readonlyBit) !== 0,
      extension: this.#extensions[this.#extension[index]],
    };
    this.#kept.set(index, entry);
    return entry;
  }

  // The indices whose path is `path`, in order: more than one only where names differ in bytes
  // that show as U+FFFD. With `first`, only the first.
  indicesOfPath(path: string, first = false): number[] {
    const found: number[] = [];
    for (const [index, odd] of this.#paths) if (odd === path) found.push(index);
    if (path.startsWith(this.#prefix)) {
      const name = path.slice(this.#prefix.length);
      const needle = `\u0000${name}\u0000`;
      if (!name.includes('\u0000')) {
        for (let at = this.#names.indexOf(needle); at >= 0; at = this.#names.indexOf(needle, at + 1)) {
          const index = this.#indexAtOffset(at + 1);
          if (this.#paths.has(index)) continue;
          found.push(index);
          if (first) break;
        }
      }
    }
    found.sort((x, y) => x - y);
    return first ? found.slice(0, 1) : found;
  }

  // The first index whose path is `path`, or -1.
  indexOfPath(path: string): number {
    return this.indicesOfPath(path, true)[0] ?? -1;
  }

  // The index of the name that starts at `offset` of the names' text.
  #indexAtOffset(offset: number): number {
    let low = 0;
    let high = this.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (this.#starts[middle] <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}

// The rows a pane shows: all of a table's entries or some of them, in the table's order or another.
export class EntryRows implements Iterable<Entry> {
  readonly table: EntryTable;
  // Indices into the table; null for all of them in the table's order.
  readonly #order: Uint32Array | null;
  // The row of each table index (-1 for none), made when first asked for.
  #rows: Int32Array | null = null;
  readonly length: number;

  constructor(table: EntryTable, order: Uint32Array | null = null) {
    this.table = table;
    this.#order = order;
    this.length = order ? order.length : table.length;
  }

  static empty = new EntryRows(new EntryTable('', []));

  // The rows whose names pass `test`.
  where(test: (name: string) => boolean): EntryRows {
    return this.#keeping((row) => test(this.name(row)));
  }

  // The rows that are not hidden. Written out, as it runs over every row of each listing.
  withoutHidden(): EntryRows {
    const table = this.table;
    if (table.hiddenCount === 0) return this;
    const order = new Uint32Array(this.length);
    let kept = 0;
    for (let row = 0; row < this.length; row += 1) {
      const index = this.#order ? this.#order[row] : row;
      if (!table.hidden(index)) order[kept++] = index;
    }
    return new EntryRows(table, order.subarray(0, kept));
  }

  #keeping(keep: (row: number) => boolean): EntryRows {
    const order = new Uint32Array(this.length);
    let kept = 0;
    for (let row = 0; row < this.length; row += 1) if (keep(row)) order[kept++] = this.#index(row);
    return new EntryRows(this.table, order.slice(0, kept));
  }

  #index(row: number): number {
    return this.#order ? this.#order[row] : row;
  }

  at(row: number): Entry | undefined {
    if (!Number.isInteger(row) || row < 0 || row >= this.length) return undefined;
    return this.table.at(this.#index(row));
  }

  name(row: number): string {
    return this.table.name(this.#index(row));
  }

  path(row: number): string {
    return this.table.path(this.#index(row));
  }

  isFile(row: number): boolean {
    return this.table.isFile(this.#index(row));
  }

  size(row: number): number {
    return this.table.size(this.#index(row));
  }

  // The row that shows table index `index`, or -1.
  #rowOf(index: number): number {
    const order = this.#order;
    if (!order) return index;
    if (!this.#rows) {
      this.#rows = new Int32Array(this.table.length).fill(-1);
      for (let row = 0; row < order.length; row += 1) this.#rows[order[row]] = row;
    }
    return this.#rows[index];
  }

  // The rows whose path is `path`, in order.
  rowsOfPath(path: string): number[] {
    return this.table
      .indicesOfPath(path)
      .map((index) => this.#rowOf(index))
      .filter((row) => row >= 0)
      .sort((x, y) => x - y);
  }

  // The rows whose path is one of `paths`, in order. A few paths are each searched for; past that
  // one pass over the rows against the set costs less than a search per path.
  rowsOfPaths(paths: ReadonlySet<string>): number[] {
    return this.findPaths(paths).rows;
  }

  // The same rows with their paths, made once each in the same pass.
  findPaths(paths: ReadonlySet<string>): { rows: number[]; paths: string[] } {
    if (paths.size <= searchedPaths) {
      const found = new Set<number>();
      for (const path of paths) for (const row of this.rowsOfPath(path)) found.add(row);
      const rows = [...found].sort((x, y) => x - y);
      return { rows, paths: rows.map((row) => this.path(row)) };
    }
    const rows: number[] = [];
    const shown: string[] = [];
    for (let row = 0; row < this.length; row += 1) {
      const path = this.path(row);
      if (!paths.has(path)) continue;
      rows.push(row);
      shown.push(path);
    }
    return { rows, paths: shown };
  }

  indexOfPath(path: string): number {
    if (!this.#order) return this.table.indexOfPath(path);
    return this.rowsOfPath(path)[0] ?? -1;
  }

  // The first row whose name passes `test`, or -1.
  findName(test: (name: string) => boolean): number {
    for (let row = 0; row < this.length; row += 1) if (test(this.name(row))) return row;
    return -1;
  }

  // The entries of rows `from` up to `end`.
  slice(from: number, end: number): Entry[] {
    const entries: Entry[] = [];
    for (let row = Math.max(0, from); row < Math.min(end, this.length); row += 1) entries.push(this.at(row) as Entry);
    return entries;
  }

  // The rows' entries made one by one: for a few rows, or for callers that look at each in turn.
  *[Symbol.iterator](): Iterator<Entry> {
    for (let row = 0; row < this.length; row += 1) yield this.at(row) as Entry;
  }

  map<T>(change: (entry: Entry, row: number) => T): T[] {
    const out: T[] = [];
    for (let row = 0; row < this.length; row += 1) out.push(change(this.at(row) as Entry, row));
    return out;
  }

  find(test: (entry: Entry) => boolean): Entry | undefined {
    for (const entry of this) if (test(entry)) return entry;
    return undefined;
  }
}
