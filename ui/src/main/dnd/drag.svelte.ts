import type { Unlisten } from '../../shared/bridge';
import type { Entry, JobSpec, PaneId } from '../../shared/types';
import { externalDragEvents, readExternal } from './external';

// What the controller needs of the pane a drag starts in.
export interface DragPane {
  readonly id: PaneId;
  readonly path: string;
  targets(): Entry[];
}

// Where a drag sees the page: element lookups and the window's own listeners.
export interface DragPage {
  elementAt(x: number, y: number): Element | null;
  addListener(type: string, listener: (event: Event) => void): void;
  removeListener(type: string, listener: (event: Event) => void): void;
  devicePixelRatio(): number;
}

export interface DragDeps {
  page: DragPage;
  mac: boolean;
  renaming: () => boolean;
  startJob: (spec: JobSpec) => unknown;
  pin: (items: { path: string; dir: boolean }[]) => void;
  stat: (path: string) => Promise<Entry>;
  showTab: (side: PaneId, index: number) => unknown;
  dropMenu: (paths: string[], folder: string) => unknown;
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
}

export interface RowTarget {
  pane: PaneId;
  path: string;
}

export const dragThresholdPx = 5;
export const tabSwitchMs = 650;

interface Modifiers {
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

interface Pointer extends Modifiers {
  clientX: number;
  clientY: number;
}

// Carries items dragged with the mouse inside the window, and items dragged in from other
// applications, to a folder row, a pane, a tab, a sidebar item or the favorites.
export class DragController {
  active = $state(false);
  external = $state(false);
  x = $state(0);
  y = $state(0);
  count = $state(0);
  move = $state(false);
  choose = $state(false);
  targetDir = $state<string | null>(null);
  targetRow = $state.raw<RowTarget | null>(null);
  targetPane = $state<PaneId | null>(null);
  targetSidebar = $state<string | null>(null);
  targetTab = $state<string | null>(null);
  addFavorite = $state(false);

  #d: DragDeps;
  #paths: string[] = [];
  #origin = '';
  #folders = new Set<string>();
  #hoverTab: string | null = null;
  #tabTimer: ReturnType<typeof setTimeout> | null = null;
  #armed: { pane: DragPane; x: number; y: number } | null = null;

  constructor(deps: DragDeps) {
    this.#d = deps;
  }

  // Arms a possible drag for a primary-button press on a row.
  press(event: MouseEvent, pane: DragPane, _entry: Entry): void {
    if (event.button !== 0 || event.shiftKey) return;
    // A release we never heard of (outside the window) must not leave an old press armed.
    if (this.#armed) {
      this.#disarm();
      this.cancel();
    }
    this.#armed = { pane, x: event.clientX, y: event.clientY };
    const { page } = this.#d;
    page.addListener('mousemove', this.#onMove);
    page.addListener('mouseup', this.#onUp);
    page.addListener('keydown', this.#onKey);
  }

  #disarm(): void {
    this.#armed = null;
    const { page } = this.#d;
    page.removeListener('mousemove', this.#onMove);
    page.removeListener('mouseup', this.#onUp);
    page.removeListener('keydown', this.#onKey);
  }

  #onMove = (event: Event): void => {
    const pointer = event as unknown as Pointer;
    const armed = this.#armed;
    if (!armed) return;
    if (!this.active) {
      const distance = Math.hypot(pointer.clientX - armed.x, pointer.clientY - armed.y);
      if (distance < dragThresholdPx || this.#d.renaming()) return;
      const targets = armed.pane.targets();
      if (targets.length === 0) return;
      this.#paths = targets.map((entry) => entry.path);
      this.#origin = armed.pane.path;
      this.#folders = new Set(targets.filter((entry) => entry.kind === 'dir').map((entry) => entry.path));
      this.count = targets.length;
      this.external = false;
      this.active = true;
    }
    this.#readModifiers(pointer);
    this.x = pointer.clientX;
    this.y = pointer.clientY;
    this.#findTarget();
  };

  #onUp = (event: Event): void => {
    const wasActive = this.active;
    this.#disarm();
    if (!wasActive) return;
    this.#readModifiers(event as unknown as Modifiers);
    void this.#drop();
  };

  #onKey = (event: Event): void => {
    if ((event as KeyboardEvent).key !== 'Escape' || !this.active) return;
    event.preventDefault();
    event.stopPropagation();
    this.#disarm();
    this.cancel();
  };

  #readModifiers(event: Modifiers): void {
    this.move = this.#d.mac ? event.metaKey : event.ctrlKey;
    this.choose = event.altKey;
  }

  // Follows drags from other applications through the shell; without them nothing is lost.
  async listenForExternal(): Promise<void> {
    const [enter, over, drop, leave] = externalDragEvents;
    try {
      await this.#d.listen<unknown>(enter, (payload) => this.externalEnter(readExternal(payload).paths));
      await this.#d.listen<unknown>(over, (payload) => {
        const { position } = readExternal(payload);
        if (position) this.externalOver(position.x, position.y);
      });
      await this.#d.listen<unknown>(drop, () => void this.externalDrop());
      await this.#d.listen<unknown>(leave, () => this.cancel());
    } catch {
      // External drops stay unavailable.
    }
  }

  externalEnter(paths: string[]): void {
    this.#paths = [...paths];
    this.#origin = '';
    this.#folders = new Set();
    this.count = paths.length;
    this.external = true;
    this.active = true;
    this.move = false;
    this.choose = false;
  }

  // The shell reports physical pixels.
  externalOver(x: number, y: number): void {
    if (!this.active) return;
    const ratio = this.#d.page.devicePixelRatio() || 1;
    this.x = x / ratio;
    this.y = y / ratio;
    this.#findTarget();
  }

  externalDrop(): Promise<void> {
    if (!this.active) return Promise.resolve();
    return this.#drop();
  }

  #eligible(dir: string | null): dir is string {
    return dir !== null && dir !== '' && dir !== this.#origin && !this.#paths.includes(dir);
  }

  #clearTargets(): void {
    this.targetDir = null;
    this.targetRow = null;
    this.targetPane = null;
    this.targetSidebar = null;
    this.targetTab = null;
    this.addFavorite = false;
  }

  #stopTabTimer(): void {
    if (this.#tabTimer !== null) clearTimeout(this.#tabTimer);
    this.#tabTimer = null;
    this.#hoverTab = null;
  }

  #hoverOnTab(id: string): void {
    if (id === this.#hoverTab) return;
    if (this.#tabTimer !== null) clearTimeout(this.#tabTimer);
    this.#hoverTab = id;
    this.#tabTimer = setTimeout(() => {
      this.#tabTimer = null;
      if (!this.active || this.#hoverTab !== id) return;
      const [side, index] = id.split(':');
      if ((side === 'left' || side === 'right') && index !== undefined) void this.#d.showTab(side, Number(index));
    }, tabSwitchMs);
  }

  #findTarget(): void {
    const element = this.#d.page.elementAt(this.x, this.y);
    const tab = element?.closest('[data-tab]');
    if (tab) {
      const id = tab.getAttribute('data-tab') ?? '';
      this.#hoverOnTab(id);
      const dir = tab.getAttribute('data-drop-dir');
      this.#clearTargets();
      if (this.#eligible(dir)) {
        this.targetDir = dir;
        this.targetTab = id;
      }
      return;
    }
    this.targetTab = null;
    this.#stopTabTimer();
    const place = element?.closest('[data-drop-dir], [data-add-favorite]');
    if (place) {
      const dir = place.getAttribute('data-drop-dir');
      this.targetRow = null;
      this.targetPane = null;
      this.addFavorite = dir === null;
      const target = this.#eligible(dir) ? dir : null;
      this.targetSidebar = target;
      this.targetDir = target;
      return;
    }
    this.targetSidebar = null;
    this.addFavorite = false;
    const list = element?.closest('[data-pane][data-dir]');
    const side = list?.getAttribute('data-pane');
    const row = element?.closest('.row[data-dir]');
    const rowDir = row?.getAttribute('data-dir') ?? null;
    if (list && row && (side === 'left' || side === 'right') && this.#eligible(rowDir)) {
      this.targetRow = { pane: side, path: rowDir };
      this.targetPane = null;
      this.targetDir = rowDir;
      return;
    }
    this.targetRow = null;
    const listDir = list?.getAttribute('data-dir') ?? null;
    if ((side === 'left' || side === 'right') && listDir !== null && listDir !== '' && listDir !== this.#origin) {
      this.targetPane = side;
      this.targetDir = listDir;
      return;
    }
    this.targetPane = null;
    this.targetDir = null;
  }

  // Ends a drag without dropping: every target cleared and the tab timer stopped.
  cancel(): void {
    this.#clearTargets();
    this.#stopTabTimer();
    this.active = false;
    this.external = false;
  }

  async #drop(): Promise<void> {
    const dir = this.targetDir;
    const paths = this.#paths;
    const external = this.external;
    const move = this.move && !external;
    const choose = this.choose && !external;
    const addFavorite = this.addFavorite;
    const folders = this.#folders;
    this.cancel();
    this.#paths = [];
    if (paths.length === 0) return;
    if (addFavorite) {
      this.#d.pin(external ? await this.#statAll(paths) : paths.map((path) => ({ path, dir: folders.has(path) })));
      return;
    }
    if (dir === null) return;
    if (choose) await this.#d.dropMenu(paths, dir);
    else await this.#d.startJob({ kind: move ? 'move' : 'copy', sources: paths, destination: dir });
  }

  async #statAll(paths: string[]): Promise<{ path: string; dir: boolean }[]> {
    const items: { path: string; dir: boolean }[] = [];
    for (const path of paths) {
      try {
        const entry = await this.#d.stat(path);
        items.push({ path, dir: entry.kind === 'dir' });
      } catch {
        // A path that cannot be read is left out.
      }
    }
    return items;
  }
}
