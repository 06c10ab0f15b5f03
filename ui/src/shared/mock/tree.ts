import type { CommandError, Entry, EntryKind, Listing, Segment, SortSpec } from '../types';

// An in-memory file tree for browser mode, so the interface can be worked on without the back end.

interface Node {
  kind: EntryKind;
  size: number;
  modified: number;
  text: string;
}

export const mockHome = '/home/user';

function fail(code: string, message: string): CommandError {
  return { code, message };
}

function nameOf(path: string): string {
  return path === '/' ? '/' : path.slice(path.lastIndexOf('/') + 1);
}

function parentOf(path: string): string | null {
  if (path === '/') return null;
  const last = path.lastIndexOf('/');
  return last <= 0 ? '/' : path.slice(0, last);
}

export function checkName(name: string): void {
  if (name === '' || name.includes('/') || name === '.' || name === '..') throw fail('invalidName', `“${name}” isn’t a valid name`);
}

export function joinPath(parent: string, name: string): string {
  return parent === '/' ? `/${name}` : `${parent}/${name}`;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function compareBy(sort: SortSpec): (a: Entry, b: Entry) => number {
  const byKey = (a: Entry, b: Entry): number => {
    if (sort.key === 'size') return a.size - b.size;
    if (sort.key === 'modified') return (a.modified ?? 0) - (b.modified ?? 0);
    if (sort.key === 'kind') return collator.compare(a.extension, b.extension);
    return 0;
  };
  return (a, b) => {
    if (sort.foldersFirst && (a.kind === 'dir') !== (b.kind === 'dir')) return a.kind === 'dir' ? -1 : 1;
    const order = byKey(a, b) || collator.compare(a.name, b.name);
    return sort.descending ? -order : order;
  };
}

export class MockTree {
  #nodes = new Map<string, Node>();

  constructor(now = Date.now()) {
    const day = 86_400_000;
    this.#put('/', 'dir', 0, now - 400 * day);
    for (const dir of ['/home', mockHome]) this.#put(dir, 'dir', 0, now - 300 * day);
    for (const name of ['Desktop', 'Documents', 'Downloads', 'Pictures', 'Music', 'Videos', 'Templates']) {
      this.#put(joinPath(mockHome, name), 'dir', 0, now - 30 * day);
    }
    this.#put(`${mockHome}/.profile`, 'file', 807, now - 200 * day, '# ~/.profile\n');
    this.#put(`${mockHome}/notes.txt`, 'file', 42, now - 2 * 3_600_000, 'Things to do:\n- nothing\n');
    this.#put(`${mockHome}/Documents/report 2.pdf`, 'file', 1_250_000, now - 3 * day);
    this.#put(`${mockHome}/Documents/report 10.pdf`, 'file', 980_000, now - day);
    this.#put(`${mockHome}/Pictures/holiday.jpg`, 'file', 3_400_000, now - 40 * day);
    this.#put(`${mockHome}/Templates/Empty Document.txt`, 'file', 0, now - 90 * day, '');
  }

  #put(path: string, kind: EntryKind, size: number, modified: number, text = ''): void {
    this.#nodes.set(path, { kind, size, modified, text });
  }

  #node(path: string): Node {
    const node = this.#nodes.get(path);
    if (!node) throw fail('notFound', `“${nameOf(path)}” does not exist`);
    return node;
  }

  #dir(path: string): Node {
    const node = this.#node(path);
    if (node.kind !== 'dir') throw fail('notADirectory', `“${nameOf(path)}” is not a folder`);
    return node;
  }

  exists(path: string): boolean {
    return this.#nodes.has(path);
  }

  entry(path: string): Entry {
    const node = this.#node(path);
    const name = nameOf(path);
    const dot = name.lastIndexOf('.');
    return {
      name,
      path,
      kind: node.kind,
      size: node.kind === 'file' ? node.size : 0,
      modified: node.modified,
      created: node.modified,
      hidden: name.startsWith('.'),
      symlink: false,
      readonly: false,
      extension: node.kind === 'dir' || dot <= 0 ? '' : name.slice(dot + 1).toLowerCase(),
    };
  }

  children(path: string): string[] {
    const prefix = path === '/' ? '/' : `${path}/`;
    return [...this.#nodes.keys()].filter(
      (key) => key !== path && key.startsWith(prefix) && !key.slice(prefix.length).includes('/'),
    );
  }

  segments(path: string): Segment[] {
    const segments: Segment[] = [{ name: '/', path: '/' }];
    let current = '';
    for (const part of path.split('/').filter(Boolean)) {
      current = `${current}/${part}`;
      segments.push({ name: part, path: current });
    }
    return segments;
  }

  list(path: string, sort: SortSpec, showHidden: boolean): Listing {
    this.#dir(path);
    const all = this.children(path).map((child) => this.entry(child));
    const entries = all.filter((entry) => showHidden || !entry.hidden).sort(compareBy(sort));
    return { path, parent: parentOf(path), segments: this.segments(path), entries, hiddenCount: all.length - entries.length };
  }

  text(path: string): string {
    return this.#node(path).text;
  }

  create(parent: string, name: string, kind: EntryKind, text = ''): Entry {
    this.#dir(parent);
    checkName(name);
    const path = joinPath(parent, name);
    if (this.#nodes.has(path)) throw fail('alreadyExists', `“${name}” already exists`);
    this.#put(path, kind, text.length, Date.now(), text);
    return this.entry(path);
  }

  // Moves an item and everything below it; the target must be free.
  move(from: string, to: string): void {
    this.#node(from);
    if (this.#nodes.has(to)) throw fail('alreadyExists', `“${nameOf(to)}” already exists`);
    if (to.startsWith(`${from}/`)) throw fail('intoItself', `“${nameOf(from)}” can’t be moved into itself`);
    for (const key of [...this.#nodes.keys()]) {
      if (key !== from && !key.startsWith(`${from}/`)) continue;
      const node = this.#nodes.get(key) as Node;
      this.#nodes.delete(key);
      this.#nodes.set(to + key.slice(from.length), node);
    }
  }

  copy(from: string, to: string): void {
    this.#node(from);
    if (this.#nodes.has(to)) throw fail('alreadyExists', `“${nameOf(to)}” already exists`);
    for (const [key, node] of [...this.#nodes]) {
      if (key === from || key.startsWith(`${from}/`)) this.#nodes.set(to + key.slice(from.length), { ...node });
    }
  }

  remove(path: string): void {
    this.#node(path);
    for (const key of [...this.#nodes.keys()]) {
      if (key === path || key.startsWith(`${path}/`)) this.#nodes.delete(key);
    }
  }

  sizeOf(path: string): { bytes: number; files: number; folders: number } {
    const result = { bytes: 0, files: 0, folders: 0 };
    for (const [key, node] of this.#nodes) {
      if (!key.startsWith(`${path}/`)) continue;
      if (node.kind === 'dir') result.folders += 1;
      else {
        result.files += 1;
        result.bytes += node.size;
      }
    }
    return result;
  }
}
