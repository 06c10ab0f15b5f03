import type { BackendApi } from '../../shared/api';
import { normalizeError, openFailure } from '../../shared/errors';
import { baseName, isRemote } from '../../shared/platform';
import type { CommandError, DiskSpace, Entry, FolderSize, GitStatus, Listing, PaneId, SortKey, SortSpec } from '../../shared/types';
import { type EntryTable, tableOfListing } from '../../shared/entry-table';
import { EntryRows } from './entry-table';

export interface PaneHooks {
  showHidden: () => boolean;
  showGit: () => boolean;
  onError: (error: CommandError) => void;
  onNotice: (message: string) => void;
  // Whether the pane is its side's current tab; a pane without the hook counts as shown.
  isShown?: () => boolean;
}

export type LoadOutcome = { kind: 'ok' } | { kind: 'stale' } | { kind: 'error'; error: CommandError };

// A navigation that may wait on other answers before it knows its folder (a typed location being
// resolved, a server connecting): it moves the pane only while no later navigation has started.
export interface Navigation {
  readonly current: boolean;
  // False when the navigation is no longer current, or the folder did not list.
  go(path: string, options?: { select?: string }): Promise<boolean>;
}

export interface CursorOptions {
  extend?: boolean;
  toggle?: boolean;
}

export const defaultSort: Readonly<SortSpec> = { key: 'name', descending: false, foldersFirst: true };

// Typed characters within this time build one prefix.
const typeSelectWindowMs = 900;
// Remote files from this size on are announced before they are fetched.
const largeDownloadBytes = 4_194_304;

const climbCodes = new Set(['notFound', 'notADirectory']);

function isClimbError(outcome: LoadOutcome): boolean {
  return outcome.kind === 'error' && climbCodes.has(outcome.error.code);
}

interface Running {
  path: string;
  done: Promise<void>;
}

// A listing as the pane keeps it: its entries in a table, not as objects.
export interface HeldListing extends Omit<Listing, 'entries'> {
  entries: EntryTable;
}

// Where the user was in the rows: kept across a reload of the same folder.
interface Place {
  selection: ReadonlySet<string>;
  cursorPath: string | undefined;
  cursor: number;
}

interface Found {
  rows: EntryRows;
  selection: ReadonlySet<string>;
  found: readonly number[];
  // Their paths once asked for, in the same order.
  paths: string[] | null;
}

// One tab's view of one folder. Loads, navigations and git requests are numbered: only the latest
// of each may change the pane, so a slow answer for a folder the user has left is dropped.
export class Pane {
  readonly id: PaneId;
  #api: BackendApi;
  #hooks: PaneHooks;

  #path = $state('');
  #listing = $state.raw<HeldListing | null>(null);
  #error = $state.raw<CommandError | null>(null);
  #loading = $state(false);
  #sort = $state.raw<SortSpec>({ ...defaultSort });
  #filter = $state('');
  // Replaced whole on every change, never changed in place: a set of 20,000 paths is made in a
  // few milliseconds, where adding them one by one to a reactive set costs tens.
  #selection = $state.raw<ReadonlySet<string>>(new Set());
  // The selected rows, in order, with their paths, for the rows and the selection they belong to:
  // the footer, a command and the next reload all ask for them, and finding them means making and
  // looking up the path of every row.
  #found: Found | null = null;
  #cursor = $state(0);
  #anchor = 0;
  #space = $state.raw<DiskSpace | null>(null);
  #git = $state.raw<GitStatus | null>(null);
  #history = $state.raw<string[]>([]);
  #historyIndex = $state(-1);
  #loadSequence = 0;
  #navigationSequence = 0;
  #gitSequence = 0;
  // Loads and refreshes under way, and those waiting for them to end: a refresh asked meanwhile
  // runs once afterwards, so a burst of changes never stacks listings of one folder.
  #inFlight = 0;
  // Loads under way that are not refreshes (navigations): a refresh never overtakes one.
  #navigating = 0;
  #idle: (() => void)[] = [];
  // Ends the latest load as stale when a newer one starts, so that a load whose answer may never
  // come (a frozen share's listing) holds no refresh back and the pane is free to go elsewhere.
  #supersede: (() => void) | null = null;
  #queuedRefresh: Promise<void> | null = null;
  #gitRun: Running | null = null;
  #queuedGit: Promise<void> | null = null;
  #spaceRun: Running | null = null;
  #queuedSpace: Promise<void> | null = null;
  #typed = '';
  #typedAt = Number.NEGATIVE_INFINITY;

  visible: EntryRows = $derived.by(() => {
    const table = this.#listing?.entries;
    if (!table) return EntryRows.empty;
    const rows = new EntryRows(table);
    const needle = this.#filter.trim().toLowerCase();
    return needle === '' ? rows : rows.where((name) => name.toLowerCase().includes(needle));
  });
  cursorEntry: Entry | null = $derived(this.visible.at(this.#cursor) ?? null);
  title: string = $derived(this.#listing?.segments.at(-1)?.name || baseName(this.#path) || this.#path);
  canBack: boolean = $derived(this.#historyIndex > 0);
  canForward: boolean = $derived(this.#historyIndex < this.#history.length - 1);

  constructor(id: PaneId, api: BackendApi, hooks: PaneHooks, start: { path?: string; sort?: SortSpec } = {}) {
    this.id = id;
    this.#api = api;
    this.#hooks = hooks;
    this.#path = start.path ?? '';
    if (start.sort) this.#sort = { ...start.sort };
  }

  get path(): string {
    return this.#path;
  }
  get listing(): HeldListing | null {
    return this.#listing;
  }
  get error(): CommandError | null {
    return this.#error;
  }
  get loading(): boolean {
    return this.#loading;
  }
  get sort(): SortSpec {
    return this.#sort;
  }
  get filter(): string {
    return this.#filter;
  }
  set filter(text: string) {
    this.#filter = text;
  }
  get selection(): ReadonlySet<string> {
    return this.#selection;
  }
  get cursor(): number {
    return this.#cursor;
  }
  get space(): DiskSpace | null {
    return this.#space;
  }
  get git(): GitStatus | null {
    return this.#git;
  }

  #shown(): boolean {
    return this.#hooks.isShown ? this.#hooks.isShown() : true;
  }

  async #tracked<T>(work: () => Promise<T>): Promise<T> {
    this.#inFlight += 1;
    try {
      return await work();
    } finally {
      this.#inFlight -= 1;
      if (this.#inFlight === 0) for (const resume of this.#idle.splice(0)) resume();
    }
  }

  #whenIdle(): Promise<void> {
    return this.#inFlight === 0 ? Promise.resolve() : new Promise((resume) => this.#idle.push(resume));
  }

  #load(path: string, options: { quiet?: boolean; select?: string } = {}): Promise<LoadOutcome> {
    if (options.quiet) return this.#tracked(() => this.#loadNow(path, options));
    this.#navigating += 1;
    return this.#tracked(() => this.#loadNow(path, options)).finally(() => (this.#navigating -= 1));
  }

  async #loadNow(path: string, options: { quiet?: boolean; select?: string }): Promise<LoadOutcome> {
    const sequence = ++this.#loadSequence;
    this.#supersede?.();
    const superseded = new Promise<null>((resolve) => (this.#supersede = () => resolve(null)));
    this.#loading = true;
    try {
      const listing = await Promise.race([this.#api.listDir(path, { ...this.#sort }, this.#hooks.showHidden()), superseded]);
      if (listing === null || sequence !== this.#loadSequence) return { kind: 'stale' };
      this.#apply(listing, options.select);
      return { kind: 'ok' };
    } catch (failure) {
      if (sequence !== this.#loadSequence) return { kind: 'stale' };
      const error = normalizeError(failure);
      if (this.#listing) {
        if (!options.quiet) this.#hooks.onError(error);
      } else {
        this.#error = error;
        this.#path = path;
      }
      return { kind: 'error', error };
    } finally {
      if (sequence === this.#loadSequence) {
        this.#loading = false;
        this.#supersede = null;
      }
    }
  }

  #apply(listing: Listing, select: string | undefined): void {
    const sameFolder = this.#listing !== null && listing.path === this.#path;
    const place = this.#place();
    const oldPath = this.#path;
    // Not a spread of the listing: that would make its entries, which the table stands for.
    const { path, parent, segments, hiddenCount } = listing;
    this.#listing = { path, parent, segments, hiddenCount, entries: tableOfListing(listing) };
    this.#path = listing.path;
    this.#error = null;
    if (!sameFolder) {
      this.#filter = '';
      this.#git = null;
    }
    if (select === undefined || !this.select(select)) {
      if (sameFolder) this.#keepPlace(place);
      // Going up selects the folder just left.
      else if (!this.select(oldPath)) this.#startAtTop();
    }
    if (this.#shown()) this.#api.watchDir(this.id, listing.path).catch(() => {});
    void this.refreshGit();
    void this.#refreshSpace(listing.path);
  }

  // After a reload of the same folder: what is still there stays selected, the cursor stays on
  // its entry, or on its row when the entry is gone. Paths are looked up in the rows' table: a
  // set of every path of a large folder costs more than the whole reload's work in the page.
  #keepPlace({ selection, cursorPath, cursor }: Place): void {
    const rows = this.visible;
    const index = cursorPath === undefined ? -1 : rows.indexOfPath(cursorPath);
    if (selection.size > 0) {
      const found = rows.findPaths(selection);
      this.#replaceSelection(found.paths, found.rows);
    } else this.#clearSelection();
    this.#cursor = index >= 0 ? index : Math.max(0, Math.min(cursor, rows.length - 1));
  }

  #place(): Place {
    return { selection: this.#selection, cursorPath: this.cursorEntry?.path, cursor: this.#cursor };
  }

  #startAtTop(): void {
    this.#clearSelection();
    this.#cursor = 0;
    this.#anchor = 0;
  }

  // An answer for a folder the pane has left since is dropped; one request per folder at a time.
  #refreshSpace(path: string): Promise<void> {
    const running = this.#spaceRun;
    if (running && running.path === path) {
      this.#queuedSpace ??= running.done.then(() => {
        this.#queuedSpace = null;
        return this.#refreshSpace(this.#path);
      });
      return this.#queuedSpace;
    }
    const done = this.#api
      .diskSpace(path)
      .catch(() => null)
      .then((space) => {
        if (path === this.#path) this.#space = space;
      });
    this.#spaceRun = { path, done };
    void done.then(() => {
      if (this.#spaceRun?.done === done) this.#spaceRun = null;
    });
    return done;
  }

  // Taken when the user asks to go somewhere, before anything is awaited.
  beginNavigation(): Navigation {
    return this.#navigationSince(++this.#navigationSequence, (path, options) => this.#navigateNow(path, options));
  }

  // For a move the program makes of its own accord once an answer is in (the shell's folder): it
  // goes only while the user has started no navigation since, and never cancels one of theirs.
  laterNavigation(): Navigation {
    return this.#navigationSince(this.#navigationSequence, (path, options) => this.navigate(path, options));
  }

  // Moves by `move` while no navigation has begun after the one numbered `mark`.
  #navigationSince(mark: number, move: (path: string, options: { select?: string }) => Promise<boolean>): Navigation {
    const current = () => mark === this.#navigationSequence;
    return {
      get current() {
        return current();
      },
      go: async (path, options = {}) => current() && (await move(path, options)),
    };
  }

  navigate(path: string, options: { select?: string } = {}): Promise<boolean> {
    return this.beginNavigation().go(path, options);
  }

  async #navigateNow(path: string, options: { select?: string }): Promise<boolean> {
    const before = this.#path;
    const outcome = await this.#load(path, { select: options.select });
    if (outcome.kind !== 'ok') return false;
    if (this.#path !== before || this.#history.length === 0) {
      this.#history = [...this.#history.slice(0, this.#historyIndex + 1), this.#path];
      this.#historyIndex = this.#history.length - 1;
    }
    return true;
  }

  // Reloads quietly; a folder that has vanished gives way to the nearest ancestor that lists.
  // While a load or refresh is under way, the refresh is remembered and runs once after it.
  // `now` (after a job's end) lists at once unless a navigation is under way: a refresh under way
  // may have begun before the change, and waiting for it would cost a whole listing more; its
  // answer is then dropped as stale.
  refresh(options: { now?: boolean } = {}): Promise<void> {
    if (this.#inFlight === 0 || (options.now && this.#navigating === 0)) return this.#tracked(() => this.#refreshNow());
    this.#queuedRefresh ??= this.#whenIdle().then(() => {
      this.#queuedRefresh = null;
      return this.refresh();
    });
    return this.#queuedRefresh;
  }

  async #refreshNow(): Promise<void> {
    if (this.#path === '') return;
    const segments = this.#listing?.segments ?? [];
    const outcome = await this.#load(this.#path, { quiet: true });
    if (!isClimbError(outcome) || this.#listing === null) return;
    for (let index = segments.length - 2; index >= 0; index -= 1) {
      const climbed = await this.#load(segments[index].path, { quiet: true });
      if (!isClimbError(climbed)) return;
    }
  }

  async back(): Promise<void> {
    if (this.#historyIndex <= 0) return;
    this.#navigationSequence += 1;
    const outcome = await this.#load(this.#history[this.#historyIndex - 1], { select: this.#path });
    if (outcome.kind === 'ok') this.#historyIndex -= 1;
  }

  async forward(): Promise<void> {
    if (this.#historyIndex >= this.#history.length - 1) return;
    this.#navigationSequence += 1;
    const outcome = await this.#load(this.#history[this.#historyIndex + 1]);
    if (outcome.kind === 'ok') this.#historyIndex += 1;
  }

  async up(): Promise<void> {
    const parent = this.#listing?.parent;
    if (parent) await this.navigate(parent, { select: this.#path });
  }

  async open(entry: Entry | null = this.cursorEntry, intoPackage = false): Promise<void> {
    if (!entry) return;
    if (entry.kind === 'dir' || (entry.kind === 'package' && intoPackage)) {
      await this.navigate(entry.path);
      return;
    }
    try {
      await this.#api.openPath(await this.localCopy(entry));
    } catch (failure) {
      this.#hooks.onError(openFailure(entry.name, failure));
    }
  }

  // A path the local system can open: a server's file is fetched into the download cache first.
  async localCopy(entry: Entry): Promise<string> {
    if (!isRemote(entry.path)) return entry.path;
    if (entry.size >= largeDownloadBytes) this.#hooks.onNotice(`Downloading “${entry.name}”…`);
    return this.#api.remoteFetch(entry.path);
  }

  // The back end sorts: another sort is another listing.
  async setSort(key: SortKey): Promise<void> {
    const current = this.#sort;
    this.#sort =
      key === current.key
        ? { ...current, descending: !current.descending }
        : { ...current, key, descending: key === 'size' || key === 'modified' };
    await this.refresh();
  }

  // One git request per folder at a time: asked again meanwhile, it runs once after it.
  refreshGit(): Promise<void> {
    const path = this.#path;
    const running = this.#gitRun;
    if (running && running.path === path) {
      this.#queuedGit ??= running.done.then(() => {
        this.#queuedGit = null;
        return this.refreshGit();
      });
      return this.#queuedGit;
    }
    const done = this.#refreshGitNow(path);
    this.#gitRun = { path, done };
    void done.then(() => {
      if (this.#gitRun?.done === done) this.#gitRun = null;
    });
    return done;
  }

  async #refreshGitNow(path: string): Promise<void> {
    const sequence = ++this.#gitSequence;
    if (path === '' || !this.#hooks.showGit()) {
      this.#git = null;
      if (this.#shown()) this.#api.watchRepo(this.id, null).catch(() => {});
      return;
    }
    try {
      const status = await this.#api.gitStatus(path);
      if (sequence !== this.#gitSequence || path !== this.#path) return;
      this.#git = status;
      if (this.#shown()) this.#api.watchRepo(this.id, status?.gitDir ?? null).catch(() => {});
    } catch {
      if (sequence === this.#gitSequence) this.#git = null;
    }
  }

  moveCursor(index: number, options: CursorOptions = {}): void {
    const rows = this.visible;
    if (rows.length === 0) {
      this.#cursor = 0;
      this.#clearSelection();
      return;
    }
    const row = Math.max(0, Math.min(index, rows.length - 1));
    this.#cursor = row;
    const path = rows.path(row);
    if (options.extend) {
      const anchor = Math.max(0, Math.min(this.#anchor, rows.length - 1));
      const [from, to] = anchor <= row ? [anchor, row] : [row, anchor];
      this.#replaceSelection(rowPaths(rows, from, to + 1), rowRange(from, to + 1));
      return;
    }
    this.#anchor = row;
    if (options.toggle) {
      const toggled = new Set(this.#selection);
      if (toggled.has(path)) toggled.delete(path);
      else toggled.add(path);
      this.#selection = toggled;
      return;
    }
    this.#replaceSelection([path]);
  }

  // `rows`: the rows of `paths`, one each, when the caller knows them.
  #replaceSelection(paths: string[], rows?: number[]): void {
    const selection = new Set(paths);
    this.#selection = selection;
    // A path shown in two rows (names shown alike) selects both: those rows are found when asked.
    this.#found = rows && rows.length === selection.size ? { rows: this.visible, selection, found: rows, paths } : null;
  }

  #clearSelection(): void {
    this.#found = null;
    if (this.#selection.size > 0) this.#selection = new Set();
  }

  selectAll(): void {
    this.#replaceSelection(rowPaths(this.visible, 0, this.visible.length), rowRange(0, this.visible.length));
  }

  selectNone(): void {
    this.#clearSelection();
  }

  select(path: string): boolean {
    const index = this.visible.indexOfPath(path);
    if (index < 0) return false;
    this.moveCursor(index);
    return true;
  }

  selectPaths(paths: string[]): void {
    const rows = this.visible;
    const found = rows.findPaths(new Set(paths));
    if (found.rows.length === 0) return;
    this.#replaceSelection(found.paths, found.rows);
    this.#cursor = found.rows[0];
    this.#anchor = found.rows[0];
  }

  // The selected rows in order. A path shown twice (names that differ only in bytes shown as
  // U+FFFD) selects each row of it.
  #selectedRows(): readonly number[] {
    return this.#selectedFound()?.found ?? [];
  }

  #selectedFound(): Found | null {
    if (this.#selection.size === 0) return null;
    const rows = this.visible;
    const kept = this.#found;
    if (kept && kept.rows === rows && kept.selection === this.#selection) return kept;
    this.#found = { rows, selection: this.#selection, found: rows.rowsOfPaths(this.#selection), paths: null };
    return this.#found;
  }

  // The selected entries in row order.
  selected(): Entry[] {
    const rows = this.visible;
    return this.#selectedRows().map((row) => rows.at(row) as Entry);
  }

  targets(): Entry[] {
    const selected = this.selected();
    if (selected.length > 0) return selected;
    return this.cursorEntry ? [this.cursorEntry] : [];
  }

  // The same as paths, without making an entry for each of thousands of rows.
  targetPaths(): string[] {
    const found = this.#selectedFound();
    if (found && found.found.length > 0) {
      const rows = found.rows;
      found.paths ??= found.found.map((row) => rows.path(row));
      return [...found.paths];
    }
    return this.cursorEntry ? [this.cursorEntry.path] : [];
  }

  // How many rows are selected and their size: files by their size, everything else by its
  // measured size in `sizes`; an unmeasured item leaves the total to the files alone.
  selectionSize(sizes: ReadonlyMap<string, FolderSize | null>): { count: number; bytes: number } {
    const rows = this.visible;
    const selected = this.#selectedRows();
    let files = 0;
    let all = 0;
    let complete = true;
    for (const row of selected) {
      if (rows.isFile(row)) {
        files += rows.size(row);
        all += rows.size(row);
        continue;
      }
      const measured = sizes.get(rows.path(row));
      if (measured) all += measured.bytes;
      else complete = false;
    }
    return { count: selected.length, bytes: complete ? all : files };
  }

  typeSelect(character: string): void {
    const now = Date.now();
    this.#typed = now - this.#typedAt > typeSelectWindowMs ? character : this.#typed + character;
    this.#typedAt = now;
    const prefix = this.#typed.toLowerCase();
    const index = this.visible.findName((name) => name.toLowerCase().startsWith(prefix));
    if (index >= 0) this.moveCursor(index);
  }
}

function rowRange(from: number, end: number): number[] {
  const rows: number[] = [];
  for (let row = from; row < end; row += 1) rows.push(row);
  return rows;
}

function rowPaths(rows: EntryRows, from: number, end: number): string[] {
  const paths: string[] = [];
  for (let row = from; row < end; row += 1) paths.push(rows.path(row));
  return paths;
}
