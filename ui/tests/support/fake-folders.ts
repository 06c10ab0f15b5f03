import { createBackendApi } from '../../src/shared/api';
import type { BackendApi } from '../../src/shared/api';
import type { CommandError, Entry, Listing } from '../../src/shared/types';
import { FakeBridge } from './fake-bridge';

export function entry(path: string, kind: Entry['kind'] = 'file', size = 0): Entry {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return { name, path, kind, size, modified: 0, created: 0, hidden: name.startsWith('.'), symlink: false, readonly: false, extension: '' };
}

function segmentsOf(path: string): Listing['segments'] {
  const segments = [{ name: '/', path: '/' }];
  let current = '';
  for (const part of path.split('/').filter(Boolean)) {
    current += `/${part}`;
    segments.push({ name: part, path: current });
  }
  return segments;
}

// Folders as a map from path to child names (a trailing "/" marks a folder), behind a fake bridge.
export class FakeFolders {
  bridge = new FakeBridge();
  api: BackendApi = createBackendApi(this.bridge);
  folders = new Map<string, string[]>();
  // While set, list_dir answers wait until `release` is called.
  holding = false;
  #held: (() => void)[] = [];

  constructor(folders: Record<string, string[]>) {
    for (const [path, names] of Object.entries(folders)) this.folders.set(path, names);
    this.bridge.on('list_dir', (args) => this.#list(String(args?.path), args?.showHidden === true));
    this.bridge.on('disk_space', () => ({ total: 100, available: 40 }));
    this.bridge.on('home_dir', () => '/home');
    this.bridge.on('places', () => ({ favorites: [], volumes: [] }));
  }

  // In the order given, hidden entries left out unless asked for, as the back end leaves them out.
  listing(path: string, showHidden = false): Listing {
    const names = this.folders.get(path);
    if (!names) throw { code: 'notFound', message: `“${path}” does not exist` } satisfies CommandError;
    const base = path === '/' ? '' : path;
    const all = names.map((name) =>
      name.endsWith('/') ? entry(`${base}/${name.slice(0, -1)}`, 'dir') : entry(`${base}/${name}`),
    );
    const entries = showHidden ? all : all.filter((one) => !one.hidden);
    const parent = path === '/' ? null : path.slice(0, path.lastIndexOf('/')) || '/';
    return { path, parent, segments: segmentsOf(path), entries, hiddenCount: all.length - entries.length };
  }

  async #list(path: string, showHidden: boolean): Promise<Listing> {
    if (this.holding) await new Promise<void>((resolve) => this.#held.push(resolve));
    return this.listing(path, showHidden);
  }

  // Lets the held answers go, newest first when asked, to show answers arriving out of order.
  release(order: 'oldest' | 'newest' = 'oldest'): void {
    const held = this.#held.splice(0);
    for (const resolve of order === 'oldest' ? held : held.reverse()) resolve();
  }

  calls(cmd: string) {
    return this.bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }
}

export async function settle(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}
