import type { BackendApi } from '../../shared/api';
import { normalizeError } from '../../shared/errors';
import { formatCount } from '../../shared/format';
import { baseName, isRemote, parentPath, trashWord } from '../../shared/platform';
import type { JobSpec, Trashed } from '../../shared/types';
import type { Outcome } from './job-events';

export interface MovedItem {
  from: string;
  to: string;
}

// What a job's Replace did to the items it replaced: moved to the Trash (put back by the undo), or
// removed for good (the undo can only say so).
export interface ReplacedItems {
  replaced?: Trashed[];
  lost?: string[];
}

export type UndoAction =
  | { kind: 'rename'; from: string; to: string }
  | { kind: 'renameMany'; items: MovedItem[] }
  | ({ kind: 'create'; label: string; paths: string[] } & ReplacedItems)
  | ({ kind: 'move'; items: MovedItem[] } & ReplacedItems)
  | { kind: 'trash'; items: Trashed[] };

export interface UndoHooks {
  api: BackendApi;
  // Starts a job that is not itself recorded, resolving when it has finished.
  startJob(spec: JobSpec): Promise<Outcome | null>;
  refreshShowing(folders: string[], paths: string[]): Promise<void>;
  toast(kind: 'info' | 'error', message: string): void;
}

const limit = 50;

// What a finished copy or move put in place, less the folders it merged into: those existed before
// the job, so undoing must leave them (and what they held) where they are.
function ownPlaced(outcome: Outcome, preexisting: ReadonlySet<string>): MovedItem[] {
  return outcome.placed.filter((item) => !preexisting.has(item.to));
}

function replacedItems(outcome: Outcome): ReplacedItems {
  const items: ReplacedItems = {};
  if (outcome.replaced?.length) items.replaced = outcome.replaced;
  if (outcome.replacedRemoved?.length) items.lost = outcome.replacedRemoved;
  return items;
}

export function actionFor(spec: JobSpec, outcome: Outcome, preexisting: ReadonlySet<string> = new Set()): UndoAction | null {
  const placed = ownPlaced(outcome, preexisting);
  if (spec.kind === 'copy' && placed.length > 0 && !placed.some((item) => isRemote(item.to))) {
    const destination = spec.destination ?? null;
    const duplicate = destination !== null && spec.sources.every((source) => parentPath(source) === destination);
    // A copy whose old item is gone for good stays: trashing it would leave neither.
    const lost = new Set(outcome.replacedRemoved ?? []);
    const paths = placed.map((item) => item.to).filter((path) => !lost.has(path));
    return { kind: 'create', label: duplicate ? 'Duplicate' : 'Copy', paths, ...replacedItems(outcome) };
  }
  if (spec.kind === 'move' && placed.length > 0) return { kind: 'move', items: placed, ...replacedItems(outcome) };
  if (spec.kind === 'trash' && outcome.trashed.length > 0) return { kind: 'trash', items: outcome.trashed };
  return null;
}

// In the order each key first appears.
function groupBy<T>(items: T[], key: (item: T) => string): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const name = key(item);
    const group = groups.get(name);
    if (group) group.push(item);
    else groups.set(name, [item]);
  }
  return [...groups];
}

export class UndoStore {
  #actions = $state.raw<UndoAction[]>([]);
  busy = $state(false);
  #hooks: UndoHooks;

  constructor(hooks: UndoHooks) {
    this.#hooks = hooks;
  }

  get actions(): UndoAction[] {
    return this.#actions;
  }

  get label(): string | null {
    const last = this.#actions.at(-1);
    if (!last) return null;
    switch (last.kind) {
      case 'rename':
      case 'renameMany':
        return 'Rename';
      case 'create':
        return last.label;
      case 'move':
        return 'Move';
      case 'trash':
        return `Move to ${trashWord}`;
    }
  }

  push(action: UndoAction): void {
    this.#actions = [...this.#actions, action].slice(-limit);
  }

  recordJob(spec: JobSpec, outcome: Outcome, preexisting?: ReadonlySet<string>): void {
    const action = actionFor(spec, outcome, preexisting);
    if (action) this.push(action);
  }

  async undo(): Promise<void> {
    const action = this.#actions.at(-1);
    if (!action || this.busy) return;
    // Taken off first: an undo that fails is not offered again.
    this.#actions = this.#actions.slice(0, -1);
    this.busy = true;
    try {
      await this.#undo(action);
    } catch (error) {
      this.#hooks.toast('error', normalizeError(error).message);
    } finally {
      this.busy = false;
    }
  }

  async #undo(action: UndoAction): Promise<void> {
    const { api, startJob, refreshShowing } = this.#hooks;
    switch (action.kind) {
      case 'rename': {
        const entry = await api.rename(action.to, baseName(action.from));
        await refreshShowing([parentPath(entry.path)], [entry.path]);
        return;
      }
      case 'renameMany': {
        const renamed = await api.renameBatch(action.items.map((item) => [item.to, baseName(item.from)]));
        const paths = renamed.map((item) => item.to);
        await refreshShowing([...new Set(paths.map(parentPath))], paths);
        return;
      }
      case 'create': {
        // Items replaced inside a merged folder are not among the paths; their new items go too.
        const inner = (action.replaced ?? []).map((item) => item.original).filter((path) => !action.paths.includes(path));
        const sources = [...action.paths, ...inner];
        if (sources.length > 0) await startJob({ kind: 'trash', sources });
        await this.#bringBackReplaced(action);
        return;
      }
      case 'move':
        for (const [folder, items] of groupBy(action.items, (item) => parentPath(item.from))) {
          await startJob({ kind: 'move', sources: items.map((item) => item.to), destination: folder });
        }
        await this.#bringBackReplaced(action);
        return;
      case 'trash':
        await this.#putBack(action.items);
        return;
    }
  }

  async #bringBackReplaced(action: ReplacedItems): Promise<void> {
    if (action.replaced?.length) await this.#putBack(action.replaced);
    const lost = action.lost ?? [];
    if (lost.length === 1)
      this.#hooks.toast('info', `“${baseName(lost[0])}” was replaced and can’t be brought back.`);
    else if (lost.length > 1)
      this.#hooks.toast('info', `${formatCount(lost.length, 'item')} were replaced and can’t be brought back.`);
  }

  async #putBack(items: Trashed[]): Promise<void> {
    const failures = await this.#hooks.api.putBack(items);
    const failed = new Set(failures.map((failure) => failure.path));
    const originals = items.map((item) => item.original);
    await this.#hooks.refreshShowing(
      [...new Set(originals.map(parentPath))],
      originals.filter((path) => !failed.has(path)),
    );
    if (failures.length === 1) this.#hooks.toast('error', failures[0].message);
    else if (failures.length > 1)
      this.#hooks.toast(
        'error',
        `${formatCount(failures.length, 'item')} could not be put back. First: ${failures[0].message}`,
      );
  }
}
