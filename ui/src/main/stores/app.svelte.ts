import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import type { BackendApi } from '../../shared/api';
import { reconnectedEvent, type Bridge, type Unlisten } from '../../shared/bridge';
import { normalizeError } from '../../shared/errors';
import { localSeparators } from '../../shared/platform';
import type { PrefKey, Prefs, StartIn } from '../../shared/prefs';
import { readItem, writeItem } from '../../shared/storage';
import type { KeyValueStorage } from '../../shared/storage';
import type { FolderSize, PaneId, Places, Volume } from '../../shared/types';
import { favoriteKey, favoriteRows, favoritesOrder, movedOrder } from './favorites';
import type { FavoriteRow, PinnedItem } from './favorites';
import type { Pane } from './pane.svelte';
import { defaultColumns, defaultLayout, parseState, readState, stateKey } from './saved-state';
import type { Columns, Layout, LayoutKey, SavedState } from './saved-state';
import { Side } from './side.svelte';
import { ToastList } from './toasts.svelte';
import type { Toast, ToastKind } from './toasts.svelte';

// What the window store needs of the preferences.
export interface AppPrefs {
  readonly showHidden: boolean;
  readonly showGit: boolean;
  readonly startIn: StartIn;
  has(key: string): boolean;
  update(patch: Partial<Prefs>): void;
  onChange(listener: (changed: Set<PrefKey>) => void): () => void;
}

export interface AppStoreOptions {
  api: BackendApi;
  bridge: Bridge;
  prefs: AppPrefs;
  storage: KeyValueStorage | null;
  // Whether the watcher's news of a change to this folder may wait: a running job changes it, and
  // its end lists the folder anyway.
  listingCanWait?: (folder: string) => boolean;
}

export interface ZoomLevel {
  row: number;
  icon: number;
  font: number;
}

export const zoomLevels: readonly ZoomLevel[] = [
  { row: 20, icon: 14, font: 12 },
  { row: 24, icon: 16, font: 13 },
  { row: 30, icon: 22, font: 13 },
  { row: 38, icon: 30, font: 13.5 },
  { row: 48, icon: 40, font: 14 },
];

export const layoutBounds: Readonly<Record<LayoutKey, readonly [number, number]>> = {
  split: [0.15, 0.85],
  sidebar: [150, 360],
  preview: [200, 560],
  terminal: [90, 720],
};

// The side whose entry is renamed in place, and that entry's path.
export interface RenameTarget {
  pane: PaneId;
  path: string;
  // The name typed before a rename that failed, shown again for the user to fix.
  text?: string;
}

export interface BatchRenameRequest {
  pane: PaneId;
  paths: string[];
}

export interface Clipboard {
  paths: string[];
  cut: boolean;
}

function clamp(value: number, [low, high]: readonly [number, number]): number {
  return Math.min(high, Math.max(low, value));
}

function volumeContains(volume: Volume, path: string): boolean {
  if (path === volume.path) return true;
  const prefix = localSeparators.trailing.test(volume.path) ? volume.path : `${volume.path}/`;
  return path.startsWith(prefix);
}

// The main window's state: both sides, panels, sizes, favorites, toasts and the saved state.
export class AppStore {
  #api: BackendApi;
  #bridge: Bridge;
  #prefs: AppPrefs;
  #storage: KeyValueStorage | null;
  #listingCanWait: ((folder: string) => boolean) | undefined;
  #toasts = new ToastList();
  #stops: Unlisten[] = [];

  activeId = $state<PaneId>('left');
  showPreview = $state(false);
  showSidebar = $state(true);
  showTerminal = $state(false);
  columns = $state<Columns>({ ...defaultColumns });
  #layout = $state.raw<Layout>({ ...defaultLayout });
  #zoom = $state(1);
  editingLocation = $state<PaneId | null>(null);
  #places = $state.raw<Places>({ favorites: [], volumes: [] });
  batchRename = $state.raw<BatchRenameRequest | null>(null);
  renaming = $state.raw<RenameTarget | null>(null);
  #pinned = $state.raw<PinnedItem[]>([]);
  #hiddenPlaces = $state.raw<string[]>([]);
  readonly folderSizes = new SvelteMap<string, FolderSize | null>();
  readonly ejecting = new SvelteSet<string>();
  clipboard = $state.raw<Clipboard | null>(null);
  #home = $state('');
  readonly sides: Readonly<Record<PaneId, Side>>;

  left: Pane = $derived.by(() => this.sides.left.pane);
  right: Pane = $derived.by(() => this.sides.right.pane);
  active: Pane = $derived.by(() => this.sides[this.activeId].pane);
  inactive: Pane = $derived.by(() => this.sides[this.activeId === 'left' ? 'right' : 'left'].pane);
  sidebarFavorites: FavoriteRow[] = $derived(
    favoriteRows(favoritesOrder(this.#places.favorites, this.#pinned), this.#places.favorites, this.#hiddenPlaces),
  );

  constructor(options: AppStoreOptions) {
    this.#api = options.api;
    this.#bridge = options.bridge;
    this.#prefs = options.prefs;
    this.#storage = options.storage;
    this.#listingCanWait = options.listingCanWait;
    const hooks = {
      showHidden: () => this.#prefs.showHidden,
      showGit: () => this.#prefs.showGit,
      onError: (error: unknown) => this.error(error),
      onNotice: (message: string) => this.toast('info', message),
      home: () => this.#home,
    };
    this.sides = { left: new Side('left', this.#api, hooks), right: new Side('right', this.#api, hooks) };
  }

  get layout(): Layout {
    return this.#layout;
  }
  get zoom(): number {
    return this.#zoom;
  }
  get places(): Places {
    return this.#places;
  }
  get pinned(): PinnedItem[] {
    return this.#pinned;
  }
  get hiddenPlaces(): string[] {
    return this.#hiddenPlaces;
  }
  get home(): string {
    return this.#home;
  }
  get toasts(): Toast[] {
    return this.#toasts.items;
  }

  get showHidden(): boolean {
    return this.#prefs.showHidden;
  }
  set showHidden(value: boolean) {
    this.#prefs.update({ showHidden: value });
  }
  get showGit(): boolean {
    return this.#prefs.showGit;
  }
  set showGit(value: boolean) {
    this.#prefs.update({ showGit: value });
  }

  pane(side: PaneId): Pane {
    return this.sides[side].pane;
  }

  // Ends the side's in-place rename and path-bar editing before its tab changes.
  #endEditing(side: PaneId): void {
    if (this.renaming?.pane === side) this.renaming = null;
    if (this.editingLocation === side) this.editingLocation = null;
  }

  async newTab(side: PaneId = this.activeId, path: string = this.pane(side).path, background = false): Promise<void> {
    if (!background) this.#endEditing(side);
    const error = await this.sides[side].open(path, { background });
    if (error) this.error(error);
    else if (!background) this.activeId = side;
  }

  async showTab(side: PaneId, index: number): Promise<void> {
    if (index !== this.sides[side].index) this.#endEditing(side);
    this.activeId = side;
    await this.sides[side].select(index);
  }

  async stepTab(delta: number): Promise<void> {
    this.#endEditing(this.activeId);
    await this.sides[this.activeId].step(delta);
  }

  closeTab(side: PaneId = this.activeId, index: number = this.sides[side].index): boolean {
    if (index === this.sides[side].index) this.#endEditing(side);
    return this.sides[side].close(index);
  }

  async reopenTab(): Promise<void> {
    this.#endEditing(this.activeId);
    const error = await this.sides[this.activeId].reopen();
    if (error) this.error(error);
  }

  activate(side: PaneId): void {
    this.activeId = side;
  }

  switchPane(): void {
    this.activeId = this.activeId === 'left' ? 'right' : 'left';
  }

  // Runs once at start, after the saved servers are loaded.
  async init(): Promise<void> {
    const saved = this.#readSaved();
    try {
      this.#home = await this.#api.homeDir();
    } catch (failure) {
      // Without a home both sides start where the program can read: the root folder.
      this.#home = '/';
      this.error(`Your home folder can’t be found (${normalizeError(failure).message}), so both panes start at the root folder “/”.`);
    }
    void this.refreshPlaces();
    const fromHome = this.#prefs.startIn === 'home';
    await Promise.all([
      this.sides.left.restore(fromHome ? null : saved.left),
      this.sides.right.restore(fromHome ? null : saved.right),
    ]);
    this.#stops.push(this.#prefs.onChange((changed) => this.#prefsChanged(changed)));
    await this.#listen<string>('dir-changed', (path) => this.#dirChanged(path));
    const refreshAll = () => {
      void this.refreshPlaces();
      void this.#refreshBoth();
    };
    await this.#listen('volumes-changed', refreshAll);
    // A page whose connection came back missed what changed meanwhile; its panes list (and so
    // watch) their folders again.
    await this.#listen(reconnectedEvent, refreshAll);
  }

  dispose(): void {
    for (const stop of this.#stops.splice(0)) stop();
  }

  async #listen<T>(event: string, handler: (payload: T) => void): Promise<void> {
    try {
      this.#stops.push(await this.#bridge.listen<T>(event, handler));
    } catch {
      // Without the event the panes still refresh on the user's request.
    }
  }

  #readSaved(): ReturnType<typeof readState> {
    const saved = readState(parseState(readItem(this.#storage, stateKey)));
    this.activeId = saved.active;
    for (const key of ['showHidden', 'showGit'] as const) {
      const value = saved[key];
      if (!this.#prefs.has(key) && value !== undefined) this.#prefs.update({ [key]: value });
    }
    this.showPreview = saved.showPreview;
    this.showSidebar = saved.showSidebar;
    this.showTerminal = saved.showTerminal;
    this.columns = saved.columns;
    this.setZoom(saved.zoom);
    this.#pinned = saved.pinned;
    this.#hiddenPlaces = saved.hiddenPlaces;
    for (const [key, value] of Object.entries(saved.layout) as [LayoutKey, number][]) this.setLayout(key, value);
    return saved;
  }

  #prefsChanged(changed: Set<PrefKey>): void {
    if (changed.has('showHidden')) void this.#refreshBoth();
    if (changed.has('showGit')) void this.#refreshGitBoth();
  }

  #dirChanged(path: string): void {
    const panes = [this.left, this.right];
    // Asked once for both panes: a news let through counts as the folder's listing.
    const waits = panes.some((pane) => pane.path === path) && (this.#listingCanWait?.(path) ?? false);
    for (const pane of panes) {
      if (path === pane.path) {
        if (!waits) void pane.refresh();
      } else if (pane.git && path === pane.git.gitDir) void pane.refreshGit();
    }
  }

  async #refreshBoth(): Promise<void> {
    await Promise.all([this.left.refresh(), this.right.refresh()]);
  }

  async #refreshGitBoth(): Promise<void> {
    await Promise.all([this.left.refreshGit(), this.right.refreshGit()]);
  }

  volumeOf(path: string): Volume | null {
    let best: Volume | null = null;
    for (const volume of this.#places.volumes) {
      if (volumeContains(volume, path) && (!best || volume.path.length > best.path.length)) best = volume;
    }
    return best;
  }

  pin(items: { path: string; dir: boolean }[]): void {
    for (const item of items) {
      const builtin = this.#places.favorites.find((favorite) => favorite.path === item.path);
      if (builtin) {
        this.#hiddenPlaces = this.#hiddenPlaces.filter((id) => id !== builtin.id);
        continue;
      }
      const taken = this.#pinned.some((pinned) => 'path' in pinned && pinned.path === item.path);
      if (!taken) this.#pinned = [...this.#pinned, { path: item.path, dir: item.dir }];
    }
  }

  unpin(key: string): void {
    const row = this.sidebarFavorites.find((favorite) => favorite.key === key);
    if (row?.place) {
      if (!this.#hiddenPlaces.includes(row.place)) this.#hiddenPlaces = [...this.#hiddenPlaces, row.place];
      return;
    }
    this.#pinned = this.#pinned.filter((item) => favoriteKey(item) !== key);
  }

  moveFavorite(key: string, index: number): void {
    const order = favoritesOrder(this.#places.favorites, this.#pinned);
    const shown = this.sidebarFavorites.map((row) => row.key);
    this.#pinned = movedOrder(order, shown, key, index);
  }

  restoreFavorites(): void {
    this.#hiddenPlaces = [];
  }

  setLayout(key: LayoutKey, value: number): void {
    if (!Number.isFinite(value)) return;
    this.#layout = { ...this.#layout, [key]: clamp(value, layoutBounds[key]) };
  }

  setZoom(level: number): void {
    if (!Number.isFinite(level)) return;
    this.#zoom = clamp(Math.round(level), [0, zoomLevels.length - 1]);
  }

  async refreshPlaces(): Promise<void> {
    try {
      this.#places = await this.#api.places();
    } catch (failure) {
      this.error(failure);
    }
  }

  toggleTerminal(): void {
    this.showTerminal = !this.showTerminal;
  }

  async toggleGit(): Promise<void> {
    this.showGit = !this.showGit;
    await this.#refreshGitBoth();
  }

  async toggleHidden(): Promise<void> {
    this.showHidden = !this.showHidden;
    await this.#refreshBoth();
  }

  async swapPanes(): Promise<void> {
    const [left, right] = [this.left, this.right];
    const [leftPath, rightPath] = [left.path, right.path];
    await Promise.all([left.navigate(rightPath), right.navigate(leftPath)]);
  }

  async mirror(): Promise<void> {
    await this.inactive.navigate(this.active.path);
  }

  error(value: unknown): void {
    this.toast('error', typeof value === 'string' ? value : normalizeError(value).message);
  }

  toast(kind: ToastKind, message: string): void {
    this.#toasts.add(kind, message);
  }

  dismiss(id: number): void {
    this.#toasts.dismiss(id);
  }

  snapshot(): SavedState {
    return {
      left: this.sides.left.snapshot(),
      right: this.sides.right.snapshot(),
      active: this.activeId,
      showPreview: this.showPreview,
      showSidebar: this.showSidebar,
      showTerminal: this.showTerminal,
      columns: { ...this.columns },
      zoom: this.#zoom,
      pinned: this.#pinned,
      hiddenPlaces: this.#hiddenPlaces,
      layout: { ...this.#layout },
    };
  }

  save(snapshot: SavedState): void {
    writeItem(this.#storage, stateKey, JSON.stringify(snapshot));
  }
}
