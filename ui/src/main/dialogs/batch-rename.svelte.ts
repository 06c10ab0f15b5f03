import { untrack } from 'svelte';
import type { BackendApi } from '../../shared/api';
import { normalizeError } from '../../shared/errors';
import type { PaneId, RenamePreview, RenameRule, Renamed } from '../../shared/types';
import type { UndoAction } from '../stores/undo.svelte';
import { changedRows, problemRows, rememberForm, rememberedForm, renameStatus, ruleOf } from './rename-form';
import type { RenameForm, RenameStatus } from './rename-form';

export interface RenamePane {
  refresh(): Promise<void>;
  selectPaths(paths: string[]): void;
}

export interface BatchRenameHooks {
  api: Pick<BackendApi, 'renamePreview' | 'renameApply'>;
  pushUndo(action: UndoAction): void;
  pane(side: PaneId): RenamePane;
  // Takes the dialog off the screen.
  close(): void;
}

// Typing pauses this long before the back end is asked for a new preview.
export const previewDelayMs = 90;

// One batch-rename dialog: its form, the live preview of the rule and applying it.
export class BatchRename {
  readonly side: PaneId;
  readonly paths: readonly string[];
  form = $state<RenameForm>(rememberedForm());
  #rows = $state.raw<RenamePreview[]>([]);
  #error = $state<string | null>(null);
  #busy = $state(false);
  #hooks: BatchRenameHooks;
  #sequence = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #closed = false;

  rule: RenameRule = $derived(ruleOf(this.form));
  status: RenameStatus = $derived(renameStatus(this.#rows, this.#error));
  problems: number = $derived(problemRows(this.#rows).length);
  changes: number = $derived(changedRows(this.#rows).length);
  canRename: boolean = $derived(!this.#busy && this.#error === null && this.problems === 0 && this.changes > 0);

  constructor(side: PaneId, paths: readonly string[], hooks: BatchRenameHooks) {
    this.side = side;
    this.paths = [...paths];
    this.#hooks = hooks;
  }

  get rows(): RenamePreview[] {
    return this.#rows;
  }
  get error(): string | null {
    return this.#error;
  }
  get busy(): boolean {
    return this.#busy;
  }

  // Previews the rule 90 ms after this call and after every later change of it, until the
  // returned stop (or closing) ends that.
  follow(): () => void {
    const stop = $effect.root(() => {
      $effect(() => {
        const rule = this.rule;
        untrack(() => this.#schedule(rule));
      });
    });
    return () => {
      stop();
      this.#stop();
    };
  }

  cancel(): void {
    this.#stop();
    this.#hooks.close();
  }

  async apply(): Promise<void> {
    if (!this.canRename) return;
    this.#busy = true;
    const paths = [...this.paths];
    let renamed: Renamed[];
    try {
      renamed = await this.#hooks.api.renameApply(paths, this.rule);
    } catch (failure) {
      this.#error = normalizeError(failure).message;
      return;
    } finally {
      this.#busy = false;
    }
    rememberForm($state.snapshot(this.form));
    if (renamed.length > 0) this.#hooks.pushUndo({ kind: 'renameMany', items: renamed.map(({ from, to }) => ({ from, to })) });
    this.cancel();
    const pane = this.#hooks.pane(this.side);
    try {
      await pane.refresh();
    } catch {
      // The pane reports its own listing failures.
    }
    pane.selectPaths(renamed.map((item) => item.to));
  }

  #schedule(rule: RenameRule): void {
    if (this.#closed) return;
    const sequence = ++this.#sequence;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.#preview(sequence, rule);
    }, previewDelayMs);
  }

  async #preview(sequence: number, rule: RenameRule): Promise<void> {
    const current = () => !this.#closed && sequence === this.#sequence;
    try {
      const rows = await this.#hooks.api.renamePreview([...this.paths], rule);
      if (!current()) return;
      this.#rows = rows;
      this.#error = null;
    } catch (failure) {
      if (current()) this.#error = normalizeError(failure).message;
    }
  }

  #stop(): void {
    this.#closed = true;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
