import type { Entry, EntryKind, Listing } from './types';

// A folder's entries held as columns: typed arrays, one text of all names and a table of the few
// distinct extensions, instead of an object per entry. A collection of the page's heap then marks a
// handful of objects for a folder of 100,000 entries, not 100,000 of them with their strings, so
// scrolling a large folder never waits for one. An `Entry` is made only when asked for (a drawn
// row, a target of a command), and the last ones made are kept, so a row asks for the same object
// each time it is drawn.

// The desktop host's web process extension stores a kind by its place here too.
const kinds: readonly EntryKind[] = ['dir', 'file', 'package', 'other'];
const hiddenBit = 1;
const symlinkBit = 2;
const readonlyBit = 4;
// Entries kept once made; past this the keeping starts over (a window shows well under it).
const keptEntries = 2048;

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

// A listing's entries as the desktop host's web process extension reads them out of the answer's
// text, in the table's own form: names between NULs with their starts in UTF-16 code units, the
// entries whose path is not the folder's and the name, kinds by their place in `kinds`, flags
// (1 hidden, 2 symlink, 4 read-only), NaN for no time.
export interface ListingColumns {
  count: number;
  names: string;
  starts: Uint32Array;
  oddIndices: Uint32Array;
  oddPaths: string[];
  extensions: string[];
  extension: Uint32Array;
  kind: Uint8Array;
  flags: Uint8Array;
  size: Float64Array;
  modified: Float64Array;
  created: Float64Array;
}

// One pass over the entries, written for the engines' fast paths: the columns in locals, the
// extension looked up only when it changes, the path compared in place. It runs once per listing,
// over every entry, on the page's thread.
function columnsOf(prefix: string, entries: readonly Entry[]): ListingColumns {
  const count = entries.length;
  const oddIndices: number[] = [];
  const oddPaths: string[] = [];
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
  for (let index = 0; index < count; index += 1) {
    const entry = entries[index];
    const name = entry.name;
    names[index] = name;
    starts[index] = offset;
    offset += name.length + 1;
    if (!joins(entry.path, prefix, name)) {
      oddIndices.push(index);
      oddPaths.push(entry.path);
    }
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
    flags[index] = (entry.hidden ? hiddenBit : 0) | (entry.symlink ? symlinkBit : 0) | (entry.readonly ? readonlyBit : 0);
    size[index] = entry.size;
    modified[index] = entry.modified ?? Number.NaN;
    created[index] = entry.created ?? Number.NaN;
  }
  starts[count] = offset;
  return {
    count,
    names: `\u0000${names.join('\u0000')}\u0000`,
    starts,
    oddIndices: Uint32Array.from(oddIndices),
    oddPaths,
    extensions,
    extension: extensionOf,
    kind,
    flags,
    size,
    modified,
    created,
  };
}

export class EntryTable {
  readonly length: number;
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

  // From a listing's entries, or from the columns the desktop host made of them.
  constructor(folder: string, source: readonly Entry[] | ListingColumns) {
    const prefix = folderPrefix(folder);
    const columns = Array.isArray(source) ? columnsOf(prefix, source) : (source as ListingColumns);
    const paths = new Map<number, string>();
    columns.oddIndices.forEach((index, at) => paths.set(index, columns.oddPaths[at]));
    this.length = columns.count;
    this.#prefix = prefix;
    this.#paths = paths;
    this.#extensions = columns.extensions;
    this.#starts = columns.starts;
    this.#extension = columns.extension;
    this.#kind = columns.kind;
    this.#flags = columns.flags;
    this.#size = columns.size;
    this.#modified = columns.modified;
    this.#created = columns.created;
    this.#names = columns.names;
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

  size(index: number): number {
    return this.#size[index];
  }

  isFile(index: number): boolean {
    return kinds[this.#kind[index]] === 'file';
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

const tables = new WeakMap<Listing, EntryTable>();

// A list_dir answer. Where the desktop host sent its entries as columns (the page script then
// makes the answer's entries only when they are read), the table is made of the columns.
export function listingFromAnswer(answer: Listing & { columns?: ListingColumns }): Listing {
  if (answer.columns !== undefined) tables.set(answer, new EntryTable(answer.path, answer.columns));
  return answer;
}

// The listing's entries as a table: the one its columns made, or one made of its entries.
export function tableOfListing(listing: Listing): EntryTable {
  return tables.get(listing) ?? new EntryTable(listing.path, listing.entries);
}
