import type { KeyEventLike } from '../../shared/chords';
import { pageRows } from './run-command';
import type { CommandSource } from './run-command';

// What the key handler needs of the window: kept small so it can be tested without a page.
export interface KeyPane {
  readonly cursor: number;
  readonly visible: { readonly length: number };
  filter: string;
  moveCursor(index: number, options?: { extend?: boolean }): void;
  selectNone(): void;
  typeSelect(character: string): void;
}

export interface KeyTarget {
  readonly tagName?: string;
  closest?(selector: string): unknown;
  getAttribute?(name: string): string | null;
}

export interface KeyEvent extends KeyEventLike {
  readonly target: unknown;
  preventDefault(): void;
}

export interface KeyContext {
  mac: boolean;
  commandFor(event: KeyEventLike): string | null;
  run(name: string, source: CommandSource): void;
  noteTextTyping(): void;
  modalOpen(): boolean;
  pane(): KeyPane;
  innerHeight(): number;
}

const fieldSelector = 'input, textarea, select, [contenteditable="true"]';

function inField(target: unknown): boolean {
  const element = target as KeyTarget | null;
  if (!element || typeof element.closest !== 'function') return false;
  return !!element.closest(fieldSelector);
}

function moveKey(event: KeyEvent, pane: KeyPane, rows: number): boolean {
  const extend = event.shiftKey;
  const last = pane.visible.length - 1;
  const to = (index: number) => pane.moveCursor(Math.max(0, Math.min(last, index)), { extend });
  switch (event.key) {
    case 'ArrowDown':
      to(pane.cursor + 1);
      return true;
    case 'ArrowUp':
      to(pane.cursor - 1);
      return true;
    case 'Home':
      to(0);
      return true;
    case 'End':
      to(last);
      return true;
    case 'PageDown':
      to(pane.cursor + rows);
      return true;
    case 'PageUp':
      to(pane.cursor - rows);
      return true;
    case 'Escape':
      if (pane.filter !== '') pane.filter = '';
      else pane.selectNone();
      return true;
    default:
      return false;
  }
}

export function handleKeydownIn(context: KeyContext, event: KeyEvent): void {
  if (context.commandFor(event) === 'toggleTerminal' && !context.modalOpen()) {
    event.preventDefault();
    context.run('toggleTerminal', 'key');
    return;
  }
  if (inField(event.target)) {
    context.noteTextTyping();
    return;
  }
  if (context.modalOpen()) return;
  const primary = context.mac ? event.metaKey : event.ctrlKey;
  const pane = context.pane();
  let handled = false;
  if (!primary && !event.altKey) handled = moveKey(event, pane, pageRows(context.innerHeight()));
  if (!handled) {
    const command = context.commandFor(event);
    if (command) {
      context.run(command, 'key');
      handled = true;
    }
  }
  if (!handled && [...event.key].length === 1 && event.key !== ' ' && !primary && !event.ctrlKey && !event.altKey) {
    pane.typeSelect(event.key);
    handled = true;
  }
  if (handled) event.preventDefault();
}
