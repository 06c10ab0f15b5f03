import type { BackendApi } from '../../shared/api';
import type { CommandError, PaneId, SortSpec } from '../../shared/types';
import { Pane } from './pane.svelte';
import type { PaneHooks } from './pane.svelte';
import { readSort } from './saved-state';
import type { SavedSide, SavedTab } from './saved-state';

export interface SideHooks extends Omit<PaneHooks, 'isShown'> {
  // The home folder, where a tab goes when its own folder cannot be shown.
  home: () => string;
}

// Closed tabs kept for reopening.
const closedTabLimit = 20;

// The tab strip of one side of the window: never without a tab.
export class Side {
  readonly id: PaneId;
  #api: BackendApi;
  #hooks: SideHooks;
  #tabs = $state.raw<Pane[]>([]);
  #index = $state(0);
  #closed = $state.raw<SavedTab[]>([]);

  pane: Pane = $derived(this.#tabs[this.#index] ?? this.#tabs[this.#tabs.length - 1]);
  canReopen: boolean = $derived(this.#closed.length > 0);

  constructor(id: PaneId, api: BackendApi, hooks: SideHooks) {
    this.id = id;
    this.#api = api;
    this.#hooks = hooks;
    this.#tabs = [this.#newPane({})];
  }

  get tabs(): readonly Pane[] {
    return this.#tabs;
  }
  get index(): number {
    return this.#index;
  }
  get closedTabs(): readonly SavedTab[] {
    return this.#closed;
  }

  #newPane(start: { path?: string; sort?: SortSpec }): Pane {
    const pane: Pane = new Pane(this.id, this.#api, { ...this.#hooks, isShown: () => this.pane === pane }, start);
    return pane;
  }

  async restore(record: SavedSide | null | undefined): Promise<void> {
    const tabs = (record?.tabs ?? []).filter((tab) => typeof tab?.path === 'string' && tab.path !== '');
    if (tabs.length === 0) {
      const path = typeof record?.path === 'string' && record.path !== '' ? record.path : this.#hooks.home();
      tabs.push({ path, sort: readSort(record?.sort) });
    }
    this.#tabs = tabs.map((tab) => this.#newPane({ path: tab.path, sort: tab.sort }));
    const saved = typeof record?.index === 'number' && Number.isFinite(record.index) ? Math.trunc(record.index) : 0;
    this.#index = Math.max(0, Math.min(saved, this.#tabs.length - 1));
    await this.#show(this.pane);
  }

  snapshot(): SavedSide {
    return { tabs: this.#tabs.map((pane) => ({ path: pane.path, sort: { ...pane.sort } })), index: this.#index };
  }

  // Opens a tab right after the current one; a tab whose folder cannot be listed goes again.
  async open(path: string, options: { background?: boolean; sort?: SortSpec } = {}): Promise<CommandError | null> {
    const previous = this.pane;
    const pane = this.#newPane({ sort: options.sort ?? { ...previous.sort } });
    const at = Math.min(this.#index, this.#tabs.length - 1) + 1;
    this.#tabs = [...this.#tabs.slice(0, at), pane, ...this.#tabs.slice(at)];
    if (!options.background) this.#index = at;
    const navigation = pane.beginNavigation();
    // A tab the user has taken elsewhere while its folder loaded stays, wherever it went.
    if ((await navigation.go(path)) || !navigation.current) return null;
    const error = pane.error ?? { code: 'other', message: `“${path}” can’t be opened` };
    if (this.pane !== pane) {
      await this.#remove(pane);
      return error;
    }
    // The user goes back to the tab they opened it from, not to its neighbour.
    const position = this.#tabs.indexOf(pane);
    this.#tabs = this.#tabs.filter((tab) => tab !== pane);
    const back = this.#tabs.indexOf(previous);
    this.#index = back >= 0 ? back : Math.min(position, this.#tabs.length - 1);
    await this.#show(this.pane);
    return error;
  }

  async select(index: number): Promise<void> {
    if (index < 0 || index >= this.#tabs.length || index === this.#index) return;
    this.#index = index;
    await this.#show(this.pane);
  }

  async step(delta: number): Promise<void> {
    const count = this.#tabs.length;
    if (count <= 1) return;
    await this.select((((this.#index + delta) % count) + count) % count);
  }

  close(index: number = this.#index): boolean {
    if (this.#tabs.length === 1 || index < 0 || index >= this.#tabs.length) return false;
    const pane = this.#tabs[index];
    this.#closed = [...this.#closed, { path: pane.path, sort: { ...pane.sort } }].slice(-closedTabLimit);
    void this.#remove(pane);
    return true;
  }

  async reopen(): Promise<CommandError | null> {
    const record = this.#closed.at(-1);
    if (!record) return null;
    this.#closed = this.#closed.slice(0, -1);
    return this.open(record.path, { sort: record.sort });
  }

  async #remove(pane: Pane): Promise<void> {
    const position = this.#tabs.indexOf(pane);
    if (this.#tabs.length === 1 || position < 0) return;
    const current = this.#index;
    this.#tabs = this.#tabs.filter((tab) => tab !== pane);
    if (position < current) this.#index = current - 1;
    if (position !== current) return;
    this.#index = Math.min(position, this.#tabs.length - 1);
    await this.#show(this.pane);
  }

  async #show(pane: Pane): Promise<void> {
    if (pane.listing) {
      await pane.refresh();
      return;
    }
    const home = this.#hooks.home();
    const navigation = pane.beginNavigation();
    if (!(await navigation.go(pane.path)) && pane.path !== home && home !== '') await navigation.go(home);
  }
}
