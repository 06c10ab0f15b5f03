import { SvelteSet } from 'svelte/reactivity';
import type { BackendApi } from '../../shared/api';
import type { Bridge } from '../../shared/bridge';
import { holdsPassword, parseServerUrl, passwordInAddressText, serverRoot, withoutPassword } from '../../shared/address';
import { normalizeError } from '../../shared/errors';
import { isRemote } from '../../shared/platform';
import { readItem, writeItem } from '../../shared/storage';
import type { KeyValueStorage } from '../../shared/storage';
import type { PaneId, PromptAnswer, SshHost } from '../../shared/types';
import type { Navigation } from './pane.svelte';

export const serversKey = 'korvel.servers.v1';

export interface SavedServer {
  id: string;
  name: string;
  url: string;
}

export interface RemotePrompt {
  id: number;
  [field: string]: unknown;
}

export type Where = 'active' | 'other' | 'newTab' | PaneId;

export interface ServerPane {
  readonly path: string;
  navigate(path: string): Promise<boolean>;
  beginNavigation(): Navigation;
}

// What the servers store needs of the window store.
export interface ServersHost {
  readonly activeId: PaneId;
  readonly home: string;
  pane(side: PaneId): ServerPane;
  newTab(side: PaneId, path: string): Promise<void>;
  refreshPlaces(): Promise<void>;
  toast(kind: 'info' | 'error', message: string): void;
}

export interface ServersOptions {
  api: BackendApi;
  bridge: Pick<Bridge, 'listen'>;
  storage: KeyValueStorage | null;
  host: () => ServersHost;
  uuid?: () => string;
}

export function readServers(text: string | null): SavedServer[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter(
      (item): item is SavedServer =>
        typeof item === 'object' && item !== null && typeof item.id === 'string' && typeof item.url === 'string',
    ).map((item) => ({ id: item.id, name: typeof item.name === 'string' ? item.name : '', url: item.url }));
  } catch {
    return [];
  }
}

const sides: PaneId[] = ['left', 'right'];

export class ServersStore {
  saved = $state.raw<SavedServer[]>([]);
  connected = $state.raw<string[]>([]);
  connecting = new SvelteSet<string>();
  prompts = $state.raw<RemotePrompt[]>([]);
  sheet = $state.raw<{ edit: SavedServer | null } | null>(null);
  sshHosts = $state.raw<SshHost[]>([]);
  #options: ServersOptions;

  constructor(options: ServersOptions) {
    this.#options = options;
  }

  get unsaved(): string[] {
    const own = new Set(this.saved.map((record) => this.connectionOf(record)));
    return this.connected.filter((root) => !own.has(root));
  }

  async init(): Promise<void> {
    const { bridge, storage } = this.#options;
    const saved = readServers(readItem(storage, serversKey));
    this.saved = saved.map((record) => ({ ...record, url: withoutPassword(record.url) }));
    // A password that an older version kept in an address leaves the page's storage too.
    if (saved.some((record) => holdsPassword(record.url))) this.#write();
    await bridge.listen<RemotePrompt>('remote-prompt', (prompt) => {
      this.prompts = [...this.prompts, prompt];
    });
    await bridge.listen<string[]>('servers-changed', (roots) => {
      const before = this.connected;
      this.connected = Array.isArray(roots) ? roots : [];
      const gone = before.filter((root) => !this.connected.includes(root));
      if (gone.length > 0) void this.#leave(gone);
    });
    // A page loaded while servers are connected already (a reload, a second window) hears of
    // them only with the next change: ask once.
    await this.refresh();
  }

  answer(prompt: RemotePrompt, answer: PromptAnswer): void {
    this.prompts = this.prompts.filter((item) => item.id !== prompt.id);
    this.#options.api.remoteAnswer(prompt.id, answer).catch(() => {});
  }

  async showSheet(edit: SavedServer | null): Promise<void> {
    this.sheet = { edit };
    try {
      this.sshHosts = await this.#options.api.sshHosts();
    } catch {
      this.sshHosts = [];
    }
  }

  async open(address: string, where: Where = 'active', key: string = address): Promise<boolean> {
    const host = this.#options.host();
    const { api } = this.#options;
    if (holdsPassword(address)) {
      host.toast('error', passwordInAddressText);
      return false;
    }
    // The pane is the one the user asked for; connecting can take a while, and once the user has
    // taken that pane elsewhere the connection no longer moves it.
    const other: PaneId = host.activeId === 'left' ? 'right' : 'left';
    const side: PaneId = where === 'other' ? other : where === 'active' || where === 'newTab' ? host.activeId : where;
    const navigation = where === 'newTab' ? null : host.pane(side).beginNavigation();
    this.connecting.add(key);
    try {
      const location: string | null = isRemote(address)
        ? await api.remoteConnect(address)
        : ((await api.mountUrl(address)) as string | null);
      if (location === null) {
        await host.refreshPlaces();
        host.toast('info', 'Connected. The share is listed under Locations.');
        return true;
      }
      if (navigation === null) {
        await host.newTab(side, location);
        return true;
      }
      const shown = await navigation.go(location);
      if (!isRemote(location)) void host.refreshPlaces();
      return shown;
    } catch (failure) {
      const error = normalizeError(failure);
      if (error.code !== 'cancelled') host.toast('error', error.message);
      return false;
    } finally {
      this.connecting.delete(key);
    }
  }

  openSaved(record: SavedServer, where: Where = 'active'): Promise<boolean> {
    return this.open(record.url, where, record.id);
  }

  connectionOf(record: SavedServer): string | null {
    const wanted = parseServerUrl(record.url);
    if (!wanted) return null;
    for (const root of this.connected) {
      const have = parseServerUrl(root);
      if (!have || have.host !== wanted.host || have.port !== wanted.port) continue;
      if (wanted.user !== null && have.user !== wanted.user) continue;
      return root;
    }
    return null;
  }

  // Panes showing a server that is no longer connected (disconnected, or its connection dropped)
  // go to the home folder rather than keep a listing nothing can act on.
  async #leave(roots: string[]): Promise<void> {
    const host = this.#options.host();
    for (const side of sides) {
      const pane = host.pane(side);
      if (isRemote(pane.path) && roots.includes(serverRoot(pane.path))) await pane.navigate(host.home);
    }
  }

  async disconnect(root: string): Promise<void> {
    const host = this.#options.host();
    await this.#leave([root]);
    try {
      await this.#options.api.remoteDisconnect(root);
    } catch (failure) {
      host.toast('error', normalizeError(failure).message);
    }
    await this.refresh();
  }

  async refresh(): Promise<void> {
    try {
      const roots = await this.#options.api.remoteConnected();
      this.connected = Array.isArray(roots) ? roots : [];
    } catch {
      this.connected = [];
    }
  }

  async forgetPassword(record: SavedServer): Promise<void> {
    const host = this.#options.host();
    try {
      await this.#options.api.forgetPassword(record.url);
      host.toast('info', `Korvel will ask for the password of “${record.name}” next time.`);
    } catch (failure) {
      host.toast('error', normalizeError(failure).message);
    }
  }

  save(record: { id?: string; name: string; url: string }): SavedServer {
    const id = record.id ?? (this.#options.uuid ?? (() => crypto.randomUUID()))();
    const stored: SavedServer = { id, name: record.name, url: withoutPassword(record.url) };
    const index = this.saved.findIndex((item) => item.id === id);
    this.saved = index < 0 ? [...this.saved, stored] : this.saved.map((item, at) => (at === index ? stored : item));
    this.#write();
    return stored;
  }

  remove(record: SavedServer): void {
    this.saved = this.saved.filter((item) => item.id !== record.id);
    this.#write();
  }

  #write(): void {
    writeItem(this.#options.storage, serversKey, JSON.stringify(this.saved));
  }
}
