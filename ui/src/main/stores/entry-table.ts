import type { Entry } from '../../shared/types';
import { EntryTable } from '../../shared/entry-table';

export { EntryTable };

// Up to this many paths are looked up one by one; more in one pass over the rows.
const searchedPaths = 64;

// The rows a pane shows: all of a table's entries, or those of a filter, in order.
export class EntryRows implements Iterable<Entry> {
  readonly table: EntryTable;
  // Indices into the table, ascending; null for all of them.
  readonly #order: Uint32Array | null;
  readonly length: number;

  constructor(table: EntryTable, order: Uint32Array | null = null) {
    this.table = table;
    this.#order = order;
    this.length = order ? order.length : table.length;
  }

  static empty = new EntryRows(new EntryTable('', []));

  // The rows whose names pass `test`.
  where(test: (name: string) => boolean): EntryRows {
    const order = new Uint32Array(this.length);
    let kept = 0;
    for (let row = 0; row < this.length; row += 1) if (test(this.name(row))) order[kept++] = this.#index(row);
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
    let low = 0;
    let high = order.length - 1;
    while (low <= high) {
      const middle = (low + high) >>> 1;
      if (order[middle] === index) return middle;
      if (order[middle] < index) low = middle + 1;
      else high = middle - 1;
    }
    return -1;
  }

  // The rows whose path is `path`, in order.
  rowsOfPath(path: string): number[] {
    return this.table
      .indicesOfPath(path)
      .map((index) => this.#rowOf(index))
      .filter((row) => row >= 0);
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
