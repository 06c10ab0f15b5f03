import type { BackendApi } from '../../shared/api';
import { normalizeError } from '../../shared/errors';
import { formatCount } from '../../shared/format';
import { baseName, isRemote, parentPath, trashWord } from '../../shared/platform';
import type { ItemError, JobSpec, Trashed } from '../../shared/types';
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

// The toast for a put back that left `failures`, `waiting` of them still in the Trash (where the
// undo step keeps them), or null when everything came back.
export function putBackFailureText(failures: ItemError[], waiting: number): string | null {
  if (failures.length === 0) return null;
  const failed =
    failures.length === 1
      ? failures[0].message
      : `${formatCount(failures.length, 'item')} could not be put back. First: ${failures[0].message}`;
  if (waiting === 0) return failed;
  const one = waiting === 1;
  const which = waiting === failures.length ? (one ? 'It’s' : 'They’re') : one ? 'One of them is' : `${waiting} of them are`;
  const retry = one ? 'Undo can put it back once the name is free.' : 'Undo can put them back once the names are free.';
  return `${failed}. ${which} still in the ${trashWord}: ${retry}`;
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
  // Actions pushed so far, to tell those pushed while an undo ran.
  #pushes = 0;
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
    this.#pushes += 1;
    this.#actions = [...this.#actions, action].slice(-limit);
  }

  recordJob(spec: JobSpec, outcome: Outcome, preexisting?: ReadonlySet<string>): void {
    const action = actionFor(spec, outcome, preexisting);
    if (action) this.push(action);
  }

  async undo(): Promise<void> {
    const action = this.#actions.at(-1);
    if (!action || this.busy) return;
    // Taken off first: an undo that fails is not offered again, except for items that could not
    // be put back and are still in the Trash.
    this.#actions = this.#actions.slice(0, -1);
    this.busy = true;
    const pushes = this.#pushes;
    try {
      const left = await this.#undo(action);
      if (left) this.#keep(left, this.#pushes - pushes);
    } catch (error) {
      this.#hooks.toast('error', normalizeError(error).message);
    } finally {
      this.busy = false;
    }
  }

  // Puts `action` back where it was taken from, below the `newer` actions pushed since.
  #keep(action: UndoAction, newer: number): void {
    const actions = [...this.#actions];
    actions.splice(Math.max(0, actions.length - newer), 0, action);
    this.#actions = actions.slice(-limit);
  }

  // Undoes the action; answers what is left of it to undo later, if anything.
  async #undo(action: UndoAction): Promise<UndoAction | null> {
    const { api, startJob, refreshShowing } = this.#hooks;
    switch (action.kind) {
      case 'rename': {
        const entry = await api.rename(action.to, baseName(action.from));
        await refreshShowing([parentPath(entry.path)], [entry.path]);
        return null;
      }
      case 'renameMany': {
        const renamed = await api.renameBatch(action.items.map((item) => [item.to, baseName(item.from)]));
        const paths = renamed.map((item) => item.to);
        await refreshShowing([...new Set(paths.map(parentPath))], paths);
        return null;
      }
      case 'create': {
        // Items replaced inside a merged folder are not among the paths; their new items go too.
        const inner = (action.replaced ?? []).map((item) => item.original).filter((path) => !action.paths.includes(path));
        const sources = [...action.paths, ...inner];
        if (sources.length > 0) await startJob({ kind: 'trash', sources });
        await this.#bringBackReplaced(action);
        return null;
      }
      case 'move':
        for (const [folder, items] of groupBy(action.items, (item) => parentPath(item.from))) {
          await startJob({ kind: 'move', sources: items.map((item) => item.to), destination: folder });
        }
        await this.#bringBackReplaced(action);
        return null;
      case 'trash': {
        const failures = await this.#putBack(action.items);
        const waiting = await this.#stillTrashed(action.items, failures);
        this.#reportPutBack(failures, waiting.length);
        return waiting.length > 0 ? { kind: 'trash', items: waiting } : null;
      }
    }
  }

  async #bringBackReplaced(action: ReplacedItems): Promise<void> {
    if (action.replaced?.length) this.#reportPutBack(await this.#putBack(action.replaced), 0);
    const lost = action.lost ?? [];
    if (lost.length === 1)
      this.#hooks.toast('info', `“${baseName(lost[0])}” was replaced and can’t be brought back.`);
    else if (lost.length > 1)
      this.#hooks.toast('info', `${formatCount(lost.length, 'item')} were replaced and can’t be brought back.`);
  }

  // Puts the items back and selects those that came back; answers the failures.
  async #putBack(items: Trashed[]): Promise<ItemError[]> {
    const failures = await this.#hooks.api.putBack(items);
    const failed = new Set(failures.map((failure) => failure.path));
    const originals = items.map((item) => item.original);
    await this.#hooks.refreshShowing(
      [...new Set(originals.map(parentPath))],
      originals.filter((path) => !failed.has(path)),
    );
    return failures;
  }

  // The failed items whose Trash copy is still there: a name taken meanwhile, say, which the user
  // can free. One whose copy has gone from the Trash can never come back.
  async #stillTrashed(items: Trashed[], failures: ItemError[]): Promise<Trashed[]> {
    const failed = new Set(failures.map((failure) => failure.path));
    const there = await Promise.all(
      items.map((item) =>
        failed.has(item.original)
          ? this.#hooks.api.stat(item.token).then(
              () => true,
              () => false,
            )
          : false,
      ),
    );
    return items.filter((_, index) => there[index]);
  }

  #reportPutBack(failures: ItemError[], waiting: number): void {
    const text = putBackFailureText(failures, waiting);
    if (text) this.#hooks.toast('error', text);
  }
}
