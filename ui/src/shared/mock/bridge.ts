import { channelArgument } from '../bridge';
import type { Bridge, BridgeChannel, Unlisten } from '../bridge';
import type { CommandError, JobSpec, SortSpec } from '../types';
import { MockTree, checkName, joinPath, mockHome } from './tree';

type Args = Record<string, unknown>;
type Handler = (payload: unknown) => void;

const notHere: CommandError = { code: 'other', message: 'This isn’t available in browser mode.' };

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function parentOf(path: string): string {
  const last = path.lastIndexOf('/');
  return last <= 0 ? '/' : path.slice(0, last);
}

// A simulated back end for browser mode: the browsing commands work on an in-memory tree, jobs
// finish at once, and what needs the real system answers a plain refusal.
export class MockBridge implements Bridge {
  readonly windowLabel: string;
  #tree = new MockTree();
  #listeners = new Map<string, Set<Handler>>();
  #nextJob = 1;
  #nextChannel = 1;

  constructor(windowLabel = 'main') {
    this.windowLabel = windowLabel;
  }

  async invoke<T>(cmd: string, args: Args = {}): Promise<T> {
    return this.#answer(cmd, args) as T;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    const set = this.#listeners.get(event) ?? new Set<Handler>();
    set.add(handler as Handler);
    this.#listeners.set(event, set);
    return () => set.delete(handler as Handler);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    for (const handler of [...(this.#listeners.get(event) ?? [])]) handler(payload ?? null);
  }

  channel<T>(onMessage: (message: T) => void): BridgeChannel {
    void onMessage;
    const id = this.#nextChannel++;
    return { id, close: () => {}, toJSON: () => channelArgument(id) };
  }

  #answer(cmd: string, args: Args): unknown {
    const tree = this.#tree;
    const path = args.path as string;
    switch (cmd) {
      case 'list_dir':
        return tree.list(path, args.sort as SortSpec, args.showHidden as boolean);
      case 'stat':
        return tree.entry(path);
      case 'home_dir':
        return mockHome;
      case 'resolve_path':
        return this.#resolve(args.input as string, args.base as string);
      case 'places':
        return this.#places();
      case 'disk_space':
        return { total: 500_000_000_000, available: 123_400_000_000 };
      case 'create_dir':
        return tree.create(args.parent as string, args.name as string, 'dir');
      case 'create_file':
        return tree.create(args.parent as string, args.name as string, 'file');
      case 'rename': {
        checkName(args.newName as string);
        const target = joinPath(parentOf(path), args.newName as string);
        tree.move(path, target);
        return tree.entry(target);
      }
      case 'read_text':
        return { text: tree.text(path).slice(0, args.maxBytes as number), binary: false, truncated: false };
      case 'details':
        return this.#details(path);
      case 'folder_size':
        return tree.sizeOf(path);
      case 'templates':
        return { folder: `${mockHome}/Templates`, files: tree.children(`${mockHome}/Templates`).map((p) => ({ name: nameOf(p), path: p })) };
      case 'start_job':
        return this.#startJob(args.spec as JobSpec);
      case 'git_status':
        return null;
      case 'remote_connected':
      case 'ssh_hosts':
      case 'open_with_apps':
        return [];
      case 'watch_dir':
      case 'watch_repo':
      case 'cancel_job':
      case 'answer_conflict':
      case 'remote_answer':
      case 'term_write':
      case 'term_cd':
      case 'term_resize':
      case 'term_close':
        return null;
      case 'term_open':
        throw { code: 'other', message: 'Could not start the terminal: there is no shell in browser mode.' } satisfies CommandError;
      default:
        throw notHere;
    }
  }

  #resolve(input: string, base: string): unknown {
    const text = input.trim();
    if (text === '') throw { code: 'invalidName', message: 'Type a location' } satisfies CommandError;
    let full = text.startsWith('/') ? text : joinPath(base, text);
    if (text === '~' || text.startsWith('~/')) full = mockHome + text.slice(1);
    const parts: string[] = [];
    for (const part of full.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    const resolved = `/${parts.join('/')}`;
    const entry = this.#tree.entry(resolved);
    return entry.kind === 'dir' ? { dir: resolved, select: null } : { dir: parentOf(resolved), select: resolved };
  }

  #places(): unknown {
    const ids = ['desktop', 'documents', 'downloads', 'pictures', 'music', 'videos'];
    const favorites = [{ id: 'home', name: 'user', path: mockHome }];
    for (const id of ids) {
      const name = id[0].toUpperCase() + id.slice(1);
      favorites.push({ id, name, path: joinPath(mockHome, name) });
    }
    const volumes = [{ name: 'Disk', path: '/', total: 500_000_000_000, available: 123_400_000_000, removable: false, ejectable: false }];
    return { favorites, volumes };
  }

  #details(path: string): unknown {
    const entry = this.#tree.entry(path);
    const items = entry.kind === 'dir' ? this.#tree.children(path).length : null;
    return { permissions: 'rw-r--r--', mode: '644', owner: 'user', group: 'user', accessed: entry.modified, linkTarget: null, items, hiddenItems: items === null ? null : 0 };
  }

  #startJob(spec: JobSpec): number {
    const id = this.#nextJob++;
    const errors: { path: string; message: string }[] = [];
    const created: string[] = [];
    for (const source of spec.sources) {
      try {
        this.#runItem(spec, source, created);
      } catch (error) {
        errors.push({ path: source, message: (error as CommandError).message });
      }
    }
    const outcome = { doneItems: spec.sources.length - errors.length, skipped: 0, errors, created, placed: [], trashed: [], replaced: [], replacedRemoved: [] };
    const status = errors.length === 0 ? 'done' : errors.length < spec.sources.length ? 'partial' : 'failed';
    setTimeout(() => {
      void this.emit('job-started', { id, kind: spec.kind, sources: spec.sources, destination: spec.destination ?? null });
      void this.emit('job-finished', { id, status, error: null, outcome });
      for (const folder of new Set([...spec.sources.map(parentOf), spec.destination ?? ''])) {
        if (folder) void this.emit('dir-changed', folder);
      }
    }, 0);
    return id;
  }

  #runItem(spec: JobSpec, source: string, created: string[]): void {
    if (spec.kind === 'trash' || spec.kind === 'delete') {
      this.#tree.remove(source);
      return;
    }
    const target = joinPath(spec.destination ?? '/', nameOf(source));
    if (spec.kind === 'copy') this.#tree.copy(source, target);
    else this.#tree.move(source, target);
    created.push(target);
  }
}
