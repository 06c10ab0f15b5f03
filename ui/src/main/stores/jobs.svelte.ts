import type { BackendApi } from '../../shared/api';
import type { Bridge } from '../../shared/bridge';
import { normalizeError } from '../../shared/errors';
import { formatCount } from '../../shared/format';
import { baseName, isRemote, parentPath } from '../../shared/platform';
import type { Decision, JobKind, JobSpec, PaneId } from '../../shared/types';
import type { Conflict, JobConflict, JobFinished, JobProgress, JobStarted, JobStatus, Outcome, Progress } from './job-events';
import type { UndoStore } from './undo.svelte';

export interface JobRecord extends JobStarted {
  progress: Progress | null;
  conflict: Conflict | null;
  status: 'running' | JobStatus;
  error: string | null;
  shown: boolean;
}

export interface ShownPane {
  readonly path: string;
  refresh(options?: { now?: boolean }): Promise<void>;
  selectPaths(paths: string[]): void;
}

export interface JobsHooks {
  api: BackendApi;
  bridge: Pick<Bridge, 'listen'>;
  // The current pane of each side.
  pane(side: PaneId): ShownPane;
  toast(kind: 'info' | 'error', message: string): void;
  undo: () => UndoStore;
}

// A job that ends sooner is never displayed; a shown job that ends well lingers a moment.
export const showAfterMs = 350;
export const removeAfterMs = 1_200;
// While a job changes a shown folder, the watcher's news of it lists the folder at most this
// often, counted from the job's start: the job's end lists it anyway, so a short job is listed
// once, and a long one still shows its items arriving.
export const busyListingMs = 1_000;

const sides: PaneId[] = ['left', 'right'];

function items(sources: readonly string[]): string {
  return sources.length === 1 ? `“${baseName(sources[0])}”` : formatCount(sources.length, 'item');
}

export function jobTitle(job: { kind: JobKind; sources: readonly string[]; destination: string | null }): string {
  const target =
    job.destination === null || job.destination === undefined
      ? ''
      : ` to “${baseName(job.destination) || job.destination}”`;
  switch (job.kind) {
    case 'copy':
      return `Copying ${items(job.sources)}${target}`;
    case 'move':
      return `Moving ${items(job.sources)}${target}`;
    case 'trash':
      return `Moving ${items(job.sources)} to the Trash`;
    case 'delete':
      return `Deleting ${items(job.sources)}`;
  }
}

function folderOf(source: string): string {
  return parentPath(source) || source;
}

// Each source's folder and the destination: what a job changes and its end lists again. Made when
// the job starts, while it runs, not after its end, when the user waits for the listing.
function changedFolders(job: JobStarted): Set<string> {
  const folders = new Set(job.sources.map(folderOf));
  if (job.destination !== null) folders.add(job.destination);
  return folders;
}

// Panes whose listing of a job's destination began on its last report, and that listing.
interface ListedAhead {
  panes: ShownPane[];
  done: Promise<void>;
}

interface Changing {
  folders: ReadonlySet<string>;
  listedAt: number;
  // Neither a source nor the destination is on a server: the local engine does the job.
  local: boolean;
}

export class JobsStore {
  #list = $state.raw<JobRecord[]>([]);
  #waiting = new Map<number, (payload: JobFinished) => void>();
  #early = new Map<number, JobFinished>();
  // The folders each running job changes, and when one of them was last let through to a listing.
  #changing = new Map<number, Changing>();
  // The listings of a finished local copy's or move's destination begun on its last report.
  #ahead = new Map<number, ListedAhead>();
  #hooks: JobsHooks;

  constructor(hooks: JobsHooks) {
    this.#hooks = hooks;
  }

  get list(): JobRecord[] {
    return this.#list;
  }

  get asking(): JobRecord | null {
    return this.#list.find((job) => job.conflict !== null) ?? null;
  }

  async init(): Promise<void> {
    const { bridge } = this.#hooks;
    await Promise.all([
      bridge.listen<JobStarted>('job-started', (payload) => this.#started(payload)),
      bridge.listen<JobProgress>('job-progress', (payload) => {
        this.#update(payload.id, { progress: payload.progress });
        this.#listAhead(payload);
      }),
      bridge.listen<JobConflict>('job-conflict', (payload) =>
        this.#update(payload.id, { conflict: payload.conflict, shown: true }),
      ),
      bridge.listen<JobFinished>('job-finished', (payload) => void this.#finished(payload)),
    ]);
  }

  async start(spec: JobSpec, options: { undoable?: boolean } = {}): Promise<Outcome | null> {
    if (spec.sources.length === 0) return null;
    const undoable = options.undoable ?? true;
    const preexisting = undoable ? await this.#existingFolders(spec) : new Set<string>();
    let id: number;
    try {
      id = await this.#hooks.api.startJob(spec);
    } catch (error) {
      this.#hooks.toast('error', normalizeError(error).message);
      return null;
    }
    const payload = this.#early.get(id) ?? (await new Promise<JobFinished>((resolve) => this.#waiting.set(id, resolve)));
    this.#early.delete(id);
    if (undoable && payload.outcome && payload.status !== 'failed')
      this.#hooks.undo().recordJob(spec, payload.outcome, preexisting);
    return payload.status === 'cancelled' || payload.status === 'failed' ? null : payload.outcome;
  }

  cancel(id: number): void {
    this.#hooks.api.cancelJob(id).catch(() => {});
  }

  answer(id: number, decision: Decision): void {
    this.#update(id, { conflict: null });
    this.#hooks.api.answerConflict(id, decision).catch((error) => this.#hooks.toast('error', normalizeError(error).message));
  }

  // Whether the watcher's news that `folder` changed may wait for the end of a running job that
  // changes it, whose end lists it anyway. When it has waited long enough it is let through.
  listingCanWait(folder: string): boolean {
    const now = performance.now();
    let changing = false;
    for (const job of this.#changing.values()) {
      if (!job.folders.has(folder)) continue;
      changing = true;
      if (now - job.listedAt < busyListingMs) return true;
    }
    if (!changing) return false;
    for (const job of this.#changing.values()) if (job.folders.has(folder)) job.listedAt = now;
    return false;
  }

  async refreshShowing(folders: string[], paths: string[]): Promise<void> {
    for (const side of sides) {
      const pane = this.#hooks.pane(side);
      if (!folders.includes(pane.path)) continue;
      await pane.refresh();
      const here = paths.filter((path) => parentPath(path) === pane.path);
      if (here.length > 0) pane.selectPaths(here);
    }
  }

  // The folders a copy or move would merge into: they were there before the job, so undo must
  // leave them alone even though the job lists them as placed. One request whatever the number of
  // sources: a look at the one target, or one listing of the destination; the sources are gone
  // through only when the destination holds folders.
  async #existingFolders(spec: JobSpec): Promise<Set<string>> {
    const destination = spec.destination ?? null;
    const found = new Set<string>();
    if ((spec.kind !== 'copy' && spec.kind !== 'move') || destination === null) return found;
    const join = destination.endsWith('/') ? destination : `${destination}/`;
    // A source already at its target is copied under a numbered name: it merges into nothing.
    const target = (source: string) => join + baseName(source);
    // Found at the first source when the destination is another folder.
    if (!spec.sources.some((source) => target(source) !== source)) return found;
    try {
      if (spec.sources.length === 1) {
        const [source] = spec.sources;
        if ((await this.#hooks.api.stat(target(source))).kind === 'dir') found.add(target(source));
        return found;
      }
      const listing = await this.#hooks.api.listDir(destination, { key: 'name', descending: false, foldersFirst: true }, true);
      const folders = listing.entries.filter((entry) => entry.kind === 'dir').map((entry) => join + entry.name);
      if (folders.length === 0) return found;
      const targets = new Set(spec.sources.map(target).filter((path, index) => path !== spec.sources[index]));
      for (const folder of folders) if (targets.has(folder)) found.add(folder);
    } catch {
      // Not there: whatever lands at these paths is the job's own.
    }
    return found;
  }

  #update(id: number, change: Partial<JobRecord>): void {
    this.#list = this.#list.map((job) => (job.id === id ? { ...job, ...change } : job));
  }

  #started(payload: JobStarted): void {
    if (this.#list.some((job) => job.id === payload.id)) return;
    this.#changing.set(payload.id, {
      folders: changedFolders(payload),
      listedAt: performance.now(),
      local: payload.destination !== null && !isRemote(payload.destination) && !payload.sources.some(isRemote),
    });
    this.#list = [...this.#list, { ...payload, progress: null, conflict: null, status: 'running', error: null, shown: false }];
    setTimeout(() => {
      const job = this.#list.find((record) => record.id === payload.id);
      if (job && job.status === 'running') this.#update(payload.id, { shown: true });
    }, showAfterMs);
  }

  // The local engine's last report comes once every item is in place, with nothing in work; the
  // end follows with its outcome, whose thousands of paths for thousands of items take tens of
  // milliseconds more to arrive. So a copy's or move's destination is listed on that report, and
  // the end waits for this listing instead of making another. A job that reports it with items
  // left undone (failed, or still to come) is listed at its end only.
  #listAhead({ id, progress }: JobProgress): void {
    const job = this.#list.find((record) => record.id === id);
    const changing = this.#changing.get(id);
    const everyItemDone = progress.current === null && progress.totalItems > 0 && progress.doneItems >= progress.totalItems;
    if (!job || !changing?.local || !everyItemDone || this.#ahead.has(id)) return;
    if (job.kind !== 'copy' && job.kind !== 'move') return;
    const panes = sides.map((side) => this.#hooks.pane(side)).filter((pane) => pane.path === job.destination);
    if (panes.length === 0) return;
    const done = Promise.all(panes.map((pane) => pane.refresh({ now: true }).catch(() => {}))).then(() => {});
    this.#ahead.set(id, { panes, done });
  }

  async #finished(payload: JobFinished): Promise<void> {
    const folders = this.#changing.get(payload.id)?.folders;
    this.#changing.delete(payload.id);
    const ahead = this.#ahead.get(payload.id);
    this.#ahead.delete(payload.id);
    const waiter = this.#waiting.get(payload.id);
    if (waiter) {
      this.#waiting.delete(payload.id);
      waiter(payload);
    } else this.#early.set(payload.id, payload);

    const job = this.#list.find((record) => record.id === payload.id);
    if (job) this.#update(payload.id, { status: payload.status, error: payload.error, conflict: null });
    if (job) await this.#refreshAfter(job, folders ?? changedFolders(job), payload.outcome, ahead);
    this.#report(payload);
    const record = this.#list.find((item) => item.id === payload.id);
    if (!record) return;
    if (payload.status === 'done' && record.shown)
      setTimeout(() => this.#remove(payload.id), removeAfterMs);
    else this.#remove(payload.id);
  }

  // The destination's pane lists first and alone, then the others: the new items are what the
  // user waits for, and another listing beside it (or before it, in side order) would hold them up.
  // A pane listed ahead (on the job's last report) that still shows the destination is not
  // listed again.
  async #refreshAfter(job: JobRecord, folders: ReadonlySet<string>, outcome: Outcome | null, ahead?: ListedAhead): Promise<void> {
    const showing = sides.map((side) => this.#hooks.pane(side)).filter((pane) => folders.has(pane.path));
    const refreshed = async (pane: ShownPane) => {
      try {
        if (ahead && ahead.panes.includes(pane) && pane.path === job.destination) await ahead.done;
        else await pane.refresh({ now: true });
      } catch {
        return;
      }
      if (outcome && pane.path === job.destination && outcome.created.length > 0) pane.selectPaths(outcome.created);
    };
    await Promise.all(showing.filter((pane) => pane.path === job.destination).map(refreshed));
    await Promise.all(showing.filter((pane) => pane.path !== job.destination).map(refreshed));
  }

  #report(payload: JobFinished): void {
    const { toast } = this.#hooks;
    if (payload.status === 'failed' && payload.error) toast('error', payload.error);
    if (payload.status !== 'partial' || !payload.outcome) return;
    const errors = payload.outcome.errors;
    if (errors.length === 1) toast('error', errors[0].message);
    else if (errors.length > 1)
      toast('error', `${formatCount(errors.length, 'item')} could not be processed. First: ${errors[0].message}`);
  }

  #remove(id: number): void {
    this.#list = this.#list.filter((job) => job.id !== id);
  }
}
