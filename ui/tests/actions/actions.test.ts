import { describe, expect, it, vi } from 'vitest';
import { handleKeydownIn } from '../../src/main/actions/keyboard';
import type { KeyContext, KeyEvent, KeyPane } from '../../src/main/actions/keyboard';
import { freeNameAmong, itemsPhrase } from '../../src/main/actions/names';
import { createCommandRunner, pageRows } from '../../src/main/actions/run-command';

describe('runCommand guards', () => {
  function runner() {
    let clock = 1_000;
    const ran: string[] = [];
    const commands = createCommandRunner((name) => ran.push(name), () => clock);
    return { commands, ran, advance: (ms: number) => (clock += ms) };
  }

  it('runs one key press once when the key handler and the menu both deliver it', () => {
    const { commands, ran, advance } = runner();
    commands.run('copy', 'key');
    advance(149);
    commands.run('copy', 'menu');
    advance(1);
    commands.run('copy', 'key');
    advance(150);
    commands.run('copy', 'menu');
    expect(ran).toEqual(['copy', 'copy', 'copy']);
  });

  it('lets the same source repeat at once', () => {
    const { commands, ran } = runner();
    commands.run('nextTab', 'key');
    commands.run('nextTab', 'key');
    expect(ran).toEqual(['nextTab', 'nextTab']);
  });

  it('drops menu accelerators while typing in a field, except undo', () => {
    const { commands, ran, advance } = runner();
    commands.noteTextTyping();
    advance(299);
    commands.run('selectAll', 'menu');
    commands.run('undo', 'menu');
    commands.run('selectAll', 'context');
    advance(1);
    commands.run('copy', 'menu');
    expect(ran).toEqual(['undo', 'selectAll', 'copy']);
  });

  it('counts page rows from the window height', () => {
    expect(pageRows(664)).toBe(20);
    expect(pageRows(100)).toBe(1);
  });
});

describe('names', () => {
  it.each([
    [['untitled folder', 'Untitled Folder 2'], 'untitled folder', true, 'untitled folder 3'],
    [['untitled.txt'], 'untitled.txt', false, 'untitled 2.txt'],
    [['.bashrc'], '.bashrc', false, '.bashrc 2'],
    [['a.tar.gz', 'a.tar 2.gz'], 'a.tar.gz', false, 'a.tar 3.gz'],
    [['v1.2'], 'v1.2', true, 'v1.2 2'],
    [[], 'untitled', false, 'untitled'],
  ])('in %o, %s gives a free name', (taken, name, folder, free) => {
    expect(freeNameAmong(taken, name, folder)).toBe(free);
  });

  it('phrases one item by name and several by count', () => {
    expect(itemsPhrase([{ name: 'a' }])).toBe('“a”');
    expect(itemsPhrase([{ name: 'a' }, { name: 'b' }])).toBe('2 items');
  });
});

describe('handleKeydown', () => {
  function context(command: string | null, options: { modal?: boolean } = {}) {
    const pane: KeyPane & { moves: [number, boolean | undefined][]; typed: string[]; cleared: number } = {
      cursor: 5,
      visible: Array.from({ length: 40 }),
      filter: '',
      moves: [],
      typed: [],
      cleared: 0,
      moveCursor(index, opts) {
        this.moves.push([index, opts?.extend]);
      },
      selectNone() {
        this.cleared += 1;
      },
      typeSelect(character) {
        this.typed.push(character);
      },
    };
    const ran: string[] = [];
    const typing = vi.fn();
    const ctx: KeyContext = {
      mac: false,
      commandFor: () => command,
      run: (name) => void ran.push(name),
      noteTextTyping: typing,
      modalOpen: () => options.modal ?? false,
      pane: () => pane,
      innerHeight: () => 664,
    };
    return { ctx, pane, ran, typing };
  }

  function key(key: string, change: Partial<KeyEvent> & { field?: boolean } = {}) {
    const prevent = vi.fn();
    const target = { closest: (selector: string) => (change.field && selector.includes('input') ? {} : null) };
    const event = { key, code: '', ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, target, preventDefault: prevent, ...change };
    return { event: event as KeyEvent, prevent };
  }

  it('toggles the terminal even from a text field, but not under a dialog', () => {
    const one = context('toggleTerminal');
    const typed = key('`', { ctrlKey: true, field: true });
    handleKeydownIn(one.ctx, typed.event);
    expect(one.ran).toEqual(['toggleTerminal']);
    expect(typed.prevent).toHaveBeenCalled();
    const two = context('toggleTerminal', { modal: true });
    handleKeydownIn(two.ctx, key('`', { ctrlKey: true }).event);
    expect(two.ran).toEqual([]);
  });

  it('leaves other keys in a field to the field', () => {
    const { ctx, ran, typing } = context('selectAll');
    const typed = key('a', { ctrlKey: true, field: true });
    handleKeydownIn(ctx, typed.event);
    expect(ran).toEqual([]);
    expect(typing).toHaveBeenCalled();
    expect(typed.prevent).not.toHaveBeenCalled();
  });

  it('moves the cursor before looking up commands, and pages by the window height', () => {
    const { ctx, pane, ran } = context('open');
    handleKeydownIn(ctx, key('PageDown', { shiftKey: true }).event);
    handleKeydownIn(ctx, key('ArrowUp').event);
    handleKeydownIn(ctx, key('End').event);
    handleKeydownIn(ctx, key('Escape').event);
    expect(pane.moves).toEqual([[25, true], [4, false], [39, false]]);
    expect(pane.cleared).toBe(1);
    expect(ran).toEqual([]);
    handleKeydownIn(ctx, key('ArrowDown', { ctrlKey: true }).event);
    expect(ran).toEqual(['open']);
  });

  it('type-selects plain characters but never a space', () => {
    const { ctx, pane } = context(null);
    const b = key('b');
    handleKeydownIn(ctx, b.event);
    handleKeydownIn(ctx, key(' ').event);
    handleKeydownIn(ctx, key('o', { ctrlKey: true }).event);
    expect(pane.typed).toEqual(['b']);
    expect(b.prevent).toHaveBeenCalled();
  });
});
