import { describe, expect, it } from 'vitest';
import { FieldHistory } from '../src/shared/field-history';
import type { FieldState } from '../src/shared/field-history';

const at = (value: string, start = value.length, end = start): FieldState => ({ value, start, end });

// A field as the user edits it: each step is a user edit of a kind, or the program setting it.
class Field {
  state: FieldState;
  history: FieldHistory;
  constructor(value = '') {
    this.state = at(value);
    this.history = new FieldHistory(this.state);
  }
  type(text: string): this {
    for (const character of text) this.edit('insertText', at(this.state.value + character));
    return this;
  }
  edit(kind: string, after: FieldState): this {
    this.history.willEdit(this.state);
    this.state = after;
    this.history.edited(kind, after);
    return this;
  }
  set(value: string): this {
    this.state = at(value);
    return this;
  }
  undo(): string {
    this.state = this.history.undo(this.state) ?? this.state;
    return this.state.value;
  }
  redo(): string {
    this.state = this.history.redo(this.state) ?? this.state;
    return this.state.value;
  }
}

describe('FieldHistory', () => {
  it('never walks back past a value the program set', () => {
    const field = new Field().type('abc').set('');
    field.history.sync(field.state);
    field.type('q');
    expect([field.undo(), field.undo(), field.undo(), field.redo(), field.redo()]).toEqual(['', '', '', 'q', 'q']);
    // Set while the field had no focus, and first noticed by the undo itself.
    const unnoticed = new Field().type('abc').set('x');
    expect([unnoticed.undo(), unnoticed.redo()]).toEqual(['x', 'x']);
  });

  it('takes typing that runs on as one step, and breaks it where the user did something else', () => {
    const field = new Field('/home').type('/docs');
    field.edit('deleteContentBackward', at('/home/doc')).edit('deleteContentBackward', at('/home/do'));
    field.edit('insertFromPaste', at('/home/do/pasted'));
    expect([field.undo(), field.undo(), field.undo(), field.undo()]).toEqual(['/home/do', '/home/docs', '/home', '/home']);
    expect([field.redo(), field.redo(), field.redo(), field.redo()]).toEqual(['/home/docs', '/home/do', '/home/do/pasted', '/home/do/pasted']);
  });

  it('starts a new step after a pause of the focus, a moved caret or an undo', () => {
    const field = new Field().type('ab');
    field.history.pause();
    field.type('c');
    expect(field.undo()).toBe('ab');
    field.type('d');
    // Typed where the caret was put, not where the last key left it.
    field.state = at('abd', 0);
    field.edit('insertText', at('xabd', 1));
    expect([field.undo(), field.undo(), field.undo()]).toEqual(['abd', 'ab', '']);
  });

  it('gives back the selection of the state it returns to, and clears the redo steps on a new edit', () => {
    const field = new Field('/home');
    field.state = at('/home', 0, 5);
    field.edit('insertText', at('/'));
    expect(field.history.undo(field.state)).toEqual(at('/home', 0, 5));
    field.state = at('/home', 0, 5);
    field.edit('insertText', at('x'));
    expect(field.history.redo(field.state)).toBeNull();
  });
});
