// The undo history of one text field: the user's own edits in it, and nothing else. The engines
// keep one history for the whole page, across fields and across values a script set, so undo in
// one field could bring back another field's typing or text the program had cleared.

export interface FieldState {
  value: string;
  // The selection; null where the field has none (a number field).
  start: number | null;
  end: number | null;
}

interface Step {
  kind: string;
  before: FieldState;
  after: FieldState;
}

// Typing that runs on from where the last key left off is one step, as in the engines' own undo.
const runningKinds = new Set(['insertText', 'deleteContentBackward', 'deleteContentForward']);

function runsOn(last: Step, kind: string, before: FieldState): boolean {
  return (
    last.kind === kind &&
    before.start === before.end &&
    last.after.start === before.start &&
    last.after.value === before.value
  );
}

export class FieldHistory {
  #done: Step[] = [];
  #undone: Step[] = [];
  // What the field held after the last edit this history knows of.
  #known: FieldState;
  #before: FieldState | null = null;
  #running = false;

  constructor(state: FieldState) {
    this.#known = state;
  }

  // A value that no edit of the user gave the field was set by the program: the history starts
  // again from it. Called whenever the field is about to change or takes the focus.
  sync(state: FieldState): void {
    if (state.value === this.#known.value) return;
    this.#done = [];
    this.#undone = [];
    this.#known = state;
    this.#before = null;
    this.#running = false;
  }

  // Focus left the field: what is typed next is a step of its own.
  pause(): void {
    this.#running = false;
  }

  // The field's state just before the user changes it.
  willEdit(state: FieldState): void {
    this.sync(state);
    this.#before = state;
  }

  // The user changed the field. Without the state before the change there is nothing to go back
  // to, and the history starts again from the new text.
  edited(kind: string, state: FieldState): void {
    const before = this.#before;
    this.#before = null;
    if (before === null) {
      this.sync(state);
      return;
    }
    this.#known = state;
    if (state.value === before.value) return;
    this.#undone = [];
    const last = this.#done.at(-1);
    const running = runningKinds.has(kind);
    if (running && this.#running && last && runsOn(last, kind, before)) last.after = state;
    else this.#done.push({ kind, before, after: state });
    this.#running = running;
  }

  // The state to show, or null when there is nothing to undo.
  undo(state: FieldState): FieldState | null {
    this.sync(state);
    return this.#walk(this.#done, this.#undone, 'before');
  }

  redo(state: FieldState): FieldState | null {
    this.sync(state);
    return this.#walk(this.#undone, this.#done, 'after');
  }

  #walk(from: Step[], to: Step[], end: 'before' | 'after'): FieldState | null {
    const step = from.pop();
    if (!step) return null;
    to.push(step);
    this.#known = step[end];
    this.#before = null;
    this.#running = false;
    return step[end];
  }
}
