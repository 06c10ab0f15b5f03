// Undo and redo in the page's text fields walk each field's own typing (see field-history.ts),
// whatever asks for them: the keys, the engine's own menu, or the Undo command.
import { FieldHistory } from './field-history';
import type { FieldState } from './field-history';

type TextField = HTMLInputElement | HTMLTextAreaElement;

const textInputs =
  'textarea, input:is(:not([type]), [type="text"], [type="search"], [type="url"], [type="tel"], [type="email"], [type="password"], [type="number"])';
// The terminal's input goes to its shell, Ctrl+Z included.
const ownKeys = '.xterm';

const histories = new WeakMap<TextField, FieldHistory>();

function textField(target: EventTarget | null): TextField | null {
  const element = target as Element | null;
  if (!element || typeof element.matches !== 'function' || !element.matches(textInputs)) return null;
  if (element.closest(ownKeys)) return null;
  const field = element as TextField;
  return field.readOnly || field.disabled ? null : field;
}

function stateOf(field: TextField): FieldState {
  try {
    return { value: field.value, start: field.selectionStart, end: field.selectionEnd };
  } catch {
    return { value: field.value, start: null, end: null };
  }
}

function historyOf(field: TextField): FieldHistory {
  let history = histories.get(field);
  if (!history) {
    history = new FieldHistory(stateOf(field));
    histories.set(field, history);
  }
  return history;
}

// Undoes (or redoes) the field's last edit; the field's listeners hear of it as an input.
export function undoTyping(field: TextField, redo = false): void {
  const history = historyOf(field);
  const state = redo ? history.redo(stateOf(field)) : history.undo(stateOf(field));
  if (!state) return;
  field.value = state.value;
  if (state.start !== null && state.end !== null) field.setSelectionRange(state.start, state.end);
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: redo ? 'historyRedo' : 'historyUndo' }));
}

// The focused element when it is a text field that keeps such a history.
export function focusedTextField(doc: Document = document): TextField | null {
  return textField(doc.activeElement);
}

function isUndoKey(event: KeyboardEvent, mac: boolean): boolean {
  const primary = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!primary || event.altKey) return false;
  // Z by the letter typed; a layout that types no Latin letter there goes by the key.
  return event.key.toLowerCase() === 'z' || (!/^[\x20-\x7e]$/.test(event.key) && event.code === 'KeyZ');
}

// Keeps the histories of every text field of the page; answers the function that stops it.
export function keepFieldHistories(doc: Document, mac: boolean): () => void {
  const composing = new WeakSet<TextField>();
  const focusIn = (event: FocusEvent) => {
    const field = textField(event.target);
    if (!field) return;
    const history = historyOf(field);
    history.sync(stateOf(field));
    history.pause();
  };
  const beforeInput = (event: InputEvent) => {
    const field = textField(event.target);
    if (!field) return;
    if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
      event.preventDefault();
      undoTyping(field, event.inputType === 'historyRedo');
      return;
    }
    // An input method's text is one edit, from its first change to its end.
    if (event.isComposing && composing.has(field)) return;
    if (event.isComposing) composing.add(field);
    historyOf(field).willEdit(stateOf(field));
  };
  const input = (event: Event) => {
    const field = textField(event.target);
    if (!field) return;
    const { inputType = '', isComposing = false } = event as InputEvent;
    if (inputType === 'historyUndo' || inputType === 'historyRedo' || isComposing) return;
    historyOf(field).edited(inputType, stateOf(field));
  };
  const compositionEnd = (event: CompositionEvent) => {
    const field = textField(event.target);
    if (!field || !composing.delete(field)) return;
    historyOf(field).edited('insertCompositionText', stateOf(field));
  };
  const keyDown = (event: KeyboardEvent) => {
    const field = textField(event.target);
    if (!field || !isUndoKey(event, mac)) return;
    // Also with nothing to undo: the engine's own undo would reach into other fields.
    event.preventDefault();
    undoTyping(field, event.shiftKey);
  };
  const listeners: [string, EventListener][] = [
    ['focusin', focusIn as EventListener],
    ['beforeinput', beforeInput as EventListener],
    ['input', input],
    ['compositionend', compositionEnd as EventListener],
    ['keydown', keyDown as EventListener],
  ];
  for (const [name, listener] of listeners) doc.addEventListener(name, listener, true);
  return () => {
    for (const [name, listener] of listeners) doc.removeEventListener(name, listener, true);
  };
}
