import type { Entry } from '../../shared/types';
import { EntryTable } from '../../shared/entry-table';

export { EntryTable };

// Up to this many paths are looked up one by one; more in one pass over the rows.
const searchedPaths = 64;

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
