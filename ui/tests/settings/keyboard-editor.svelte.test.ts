import { describe, expect, it } from 'vitest';
import { commandTableFor } from '../../src/shared/commands';
import { ShortcutStore } from '../../src/shared/shortcuts.svelte';
import { KeyboardEditorState, conflictText } from '../../src/settings/keyboard-editor.svelte';
import { settingsKeyAction } from '../../src/settings/keys';
import { namedTab, tabFromHash } from '../../src/settings/tabs';

class FakePrefs {
  shortcuts = $state.raw<Record<string, string[]>>({});
  update(patch: { shortcuts: Record<string, string[]> }): void {
    this.shortcuts = patch.shortcuts;
  }
}

type Mods = Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>>;

function press(key: string, code: string, mods: Mods = {}) {
  const event = {
    key,
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
    prevented: false,
    stopped: false,
    preventDefault() {
      event.prevented = true;
    },
    stopPropagation() {
      event.stopped = true;
    },
  };
  return event;
}

function setup(mac = false) {
  const prefs = new FakePrefs();
  const table = commandTableFor(mac, 'Trash');
  const shortcuts = new ShortcutStore(prefs, table, mac);
  const editor = new KeyboardEditorState({ shortcuts, custom: () => prefs.shortcuts, table, mac });
  return { prefs, shortcuts, editor };
}

function record(editor: KeyboardEditorState, command: string, key: string, code: string, mods: Mods = {}, replacing: string | null = null) {
  editor.startRecording(command, replacing);
  return editor.keydown(press(key, code, mods));
}

describe('KeyboardEditor recording', () => {
  it('keeps recording through a modifier alone and ends on Escape without a change', () => {
    const { editor, prefs } = setup();
    editor.startRecording('openSettings', null);
    const shift = press('Shift', 'ShiftLeft', { shiftKey: true });
    expect(editor.keydown(shift)).toBe(true);
    expect([shift.prevented, shift.stopped]).toEqual([true, true]);
    expect(editor.recording).toEqual({ command: 'openSettings', replacing: null });
    editor.keydown(press('Escape', 'Escape'));
    expect(editor.recording).toBeNull();
    expect(prefs.shortcuts).toEqual({});
    // Not recording: the key is left to the window.
    const later = press('a', 'KeyA');
    expect(editor.keydown(later)).toBe(false);
    expect(later.prevented).toBe(false);
  });

  it.each([
    ['a plain letter', 'newTab', 'a', 'KeyA', {}, 'A: Add Ctrl or Alt: plain letters jump to file names.'],
    ['a shifted digit', 'newTab', '!', 'Digit1', { shiftKey: true }, 'Shift+1: Add Ctrl or Alt: plain letters jump to file names.'],
    ['an arrow', 'refresh', 'ArrowDown', 'ArrowDown', {}, '↓: This key moves through the file list.'],
    ['a typing key for the terminal', 'toggleTerminal', 'Enter', 'Enter', {}, 'Enter: Use Ctrl, Alt or a function key: this one works while you type.'],
    ['a fixed command’s chord', 'refresh', 'c', 'KeyC', { ctrlKey: true }, 'Ctrl+C is Copy, which can’t be changed.'],
  ])('refuses %s with its message and changes nothing', (_, command, key, code, mods, message) => {
    const { editor, prefs } = setup();
    record(editor, command, key, code, mods);
    expect(editor.problem).toEqual({ command, message });
    expect(editor.recording).toBeNull();
    expect(prefs.shortcuts).toEqual({});
    editor.clearProblem();
    expect(editor.problem).toBeNull();
  });

  it('uses the typed chord before the physical one', () => {
    const { editor, shortcuts } = setup();
    // Ctrl with the key that types "+" under Shift: Ctrl+Plus belongs to Zoom In.
    record(editor, 'zoomIn', '+', 'Equal', { ctrlKey: true, shiftKey: true });
    expect(editor.problem).toBeNull();
    expect(editor.conflict).toBeNull();
    expect(shortcuts.bindings.get('zoomIn')).toEqual(['Ctrl+Equal', 'Ctrl+Plus']);
    // A chord the command already has changes nothing and shows nothing.
    expect(shortcuts.isDefault('zoomIn')).toBe(true);
  });

  it('asks about a chord another command uses, and Use Here moves it', () => {
    const { editor, shortcuts } = setup();
    record(editor, 'openSettings', 'F4', 'F4');
    expect(editor.conflict).toEqual({ command: 'openSettings', chord: 'F4', replacing: null, owner: 'toggleTerminal' });
    expect(conflictText(editor.conflict!, editor)).toBe('F4 is used by “Show Terminal”.');
    expect(shortcuts.bindings.get('openSettings')).toEqual(['Ctrl+Comma']);
    editor.useHere();
    expect(editor.conflict).toBeNull();
    expect(shortcuts.bindings.get('openSettings')).toEqual(['Ctrl+Comma', 'F4']);
    expect(shortcuts.bindings.get('toggleTerminal')).toEqual(['Ctrl+Backquote']);
  });

  it('Cancel leaves a conflict’s chords where they were; Ctrl+W is taken as a chord', () => {
    const { editor, prefs } = setup();
    record(editor, 'refresh', 'w', 'KeyW', { ctrlKey: true });
    expect(conflictText(editor.conflict!, editor)).toBe('Ctrl+W is used by “Close Tab”.');
    editor.cancelConflict();
    expect(editor.conflict).toBeNull();
    expect(prefs.shortcuts).toEqual({});
  });

  it('Escape cancels a conflict as Cancel does, and is the window’s again once none is asked', () => {
    const { editor, prefs } = setup();
    record(editor, 'openSettings', 'F4', 'F4');
    const shifted = press('Escape', 'Escape', { shiftKey: true });
    expect(editor.keydown(shifted)).toBe(false);
    expect(editor.conflict).not.toBeNull();
    const escape = press('Escape', 'Escape');
    expect(editor.keydown(escape)).toBe(true);
    expect([escape.prevented, escape.stopped]).toEqual([true, true]);
    expect(editor.conflict).toBeNull();
    expect(prefs.shortcuts).toEqual({});
    const later = press('Escape', 'Escape');
    expect(editor.keydown(later)).toBe(false);
    expect(later.prevented).toBe(false);
  });

  it('keeps the focus on the row: the recording, the question, then the control it came from or the chip it made', () => {
    const { editor } = setup();
    const focusAfter = (step: () => unknown) => {
      step();
      return editor.focus;
    };
    editor.startRecording('openSettings', 'Ctrl+Comma');
    expect(editor.focus).toEqual({ command: 'openSettings', on: 'recording' });
    expect(focusAfter(() => editor.keydown(press('F4', 'F4')))).toEqual({ command: 'openSettings', on: 'message' });
    const back = { command: 'openSettings', on: 'chord', chord: 'Ctrl+Comma' };
    expect(focusAfter(() => editor.keydown(press('Escape', 'Escape')))).toEqual(back);
    expect(focusAfter(() => record(editor, 'openSettings', 'F4', 'F4', {}, 'Ctrl+Comma') && editor.cancelConflict())).toEqual(back);
    expect(focusAfter(() => record(editor, 'openSettings', 'a', 'KeyA', {}, 'Ctrl+Comma') && editor.clearProblem())).toEqual(back);
    expect(focusAfter(() => record(editor, 'openSettings', 'Escape', 'Escape', {}, 'Ctrl+Comma'))).toEqual(back);
    expect(focusAfter(() => record(editor, 'openSettings', 'F4', 'F4') && editor.useHere())).toEqual({
      command: 'openSettings',
      on: 'chord',
      chord: 'F4',
    });
    expect(focusAfter(() => record(editor, 'openSettings', 'Escape', 'Escape'))).toEqual({ command: 'openSettings', on: 'add' });
    // The chip removed, or the reset button gone: the row's add button.
    expect(focusAfter(() => editor.remove('openSettings', 'F4'))).toEqual({ command: 'openSettings', on: 'add' });
    expect(focusAfter(() => editor.reset('openSettings'))).toEqual({ command: 'openSettings', on: 'add' });
  });

  it('replaces a chord in its place, adds one at the end, and applies a free chord at once', () => {
    const { editor, shortcuts, prefs } = setup();
    record(editor, 'newFolder', 'F9', 'F9', {}, 'Ctrl+Shift+KeyN');
    expect(shortcuts.bindings.get('newFolder')).toEqual(['F9', 'F7']);
    record(editor, 'newFolder', 'F10', 'F10');
    expect(shortcuts.bindings.get('newFolder')).toEqual(['F9', 'F7', 'F10']);
    expect(prefs.shortcuts).toEqual({ newFolder: ['F9', 'F7', 'F10'] });
  });

  it('starting a recording clears the message under any command', () => {
    const { editor } = setup();
    record(editor, 'openSettings', 'F4', 'F4');
    editor.startRecording('refresh', null);
    expect(editor.conflict).toBeNull();
    record(editor, 'refresh', 'a', 'KeyA');
    editor.startRecording('refresh', null);
    expect(editor.problem).toBeNull();
  });
});

describe('KeyboardEditor chords and defaults', () => {
  it('removing the only chord leaves none and shows the reset button; reset brings it back', () => {
    const { editor, shortcuts, prefs } = setup();
    const info = commandTableFor(false, 'Trash').find((command) => command.name === 'newTab')!;
    expect(editor.showsReset(info)).toBe(false);
    expect(editor.canRestore).toBe(false);
    editor.remove('newTab', 'Ctrl+KeyT');
    expect(shortcuts.bindings.get('newTab')).toEqual([]);
    expect(prefs.shortcuts).toEqual({ newTab: [] });
    expect(editor.showsReset(info)).toBe(true);
    expect(editor.canRestore).toBe(true);
    editor.reset('newTab');
    expect(shortcuts.bindings.get('newTab')).toEqual(['Ctrl+KeyT']);
    expect(editor.canRestore).toBe(false);
  });

  it('Restore Defaults clears every custom list', () => {
    const { editor, prefs } = setup();
    editor.remove('newTab', 'Ctrl+KeyT');
    record(editor, 'refresh', 'F9', 'F9');
    expect(Object.keys(prefs.shortcuts).sort()).toEqual(['newTab', 'refresh']);
    editor.restoreDefaults();
    expect(prefs.shortcuts).toEqual({});
  });

  it('shows stored chords that normalise alike once, and removes them together', () => {
    const { editor, shortcuts, prefs } = setup();
    prefs.shortcuts = { goTo: ['Mod+KeyK', 'Ctrl+KeyK'] };
    expect(editor.chords('goTo')).toEqual(['Ctrl+KeyK']);
    editor.remove('goTo', 'Ctrl+KeyK');
    expect(shortcuts.bindings.get('goTo')).toEqual([]);
  });

  it('never offers a fixed command a reset button', () => {
    const { editor, prefs } = setup();
    prefs.shortcuts = { copy: ['F9'] };
    const copy = commandTableFor(false, 'Trash').find((command) => command.name === 'copy')!;
    expect(editor.showsReset(copy)).toBe(false);
    expect(editor.chords('copy')).toEqual(['Ctrl+KeyC']);
  });
});

describe('KeyboardEditor search', () => {
  const names = (editor: KeyboardEditorState) =>
    editor.groups.map((rows) => [rows.group, rows.commands.map((command) => command.name)]);

  it.each([
    ['zoom', [['View', ['zoomIn', 'zoomOut']]]],
    ['ZOOM OUT', [['View', ['zoomOut']]]],
    ['korvel', [['Korvel', ['openSettings', 'checkForUpdates']]]],
    ['ctrl+shift+tab', [['Window', ['prevTab']]]],
    ['F7', [['File', ['newFolder']]]],
  ])('“%s” matches labels, groups and chord texts', (text, expected) => {
    const { editor } = setup();
    editor.search = text;
    expect(names(editor)).toEqual(expected);
  });

  it('lists every group in order for an empty search and explains an empty result', () => {
    const { editor } = setup();
    editor.search = '   ';
    expect(editor.groups.map((rows) => rows.group)).toEqual(['Korvel', 'File', 'Edit', 'View', 'Go', 'Window']);
    editor.search = 'xyz';
    expect(editor.groups).toEqual([]);
    expect(editor.emptyText).toBe('No commands match “xyz”.');
  });

  it('follows changed chords and shows the glyphs on macOS', () => {
    const { editor } = setup(true);
    editor.search = '⌘';
    const listed = editor.groups.flatMap((rows) => rows.commands.map((command) => command.name));
    expect(listed).toContain('copy');
    expect(listed).not.toContain('rename');
    record(editor, 'rename', 'F9', 'F9', { metaKey: true }, 'F2');
    expect(editor.groups.flatMap((rows) => rows.commands.map((command) => command.name))).toContain('rename');
  });
});

describe('settings window keys and tabs', () => {
  const key = (k: string, code: string, mods: Mods = {}, defaultPrevented = false) => ({
    key: k,
    code,
    ctrlKey: false,
    metaKey: false,
    ...mods,
    defaultPrevented,
  });

  it.each([
    ['Ctrl+W', key('w', 'KeyW', { ctrlKey: true }), 'close'],
    ['Ctrl+C', key('c', 'KeyC', { ctrlKey: true }), 'pass'],
    ['Ctrl+Z', key('z', 'KeyZ', { ctrlKey: true }), 'pass'],
    ['Ctrl+Comma', key(',', 'Comma', { ctrlKey: true }), 'pass'],
    ['Ctrl+R', key('r', 'KeyR', { ctrlKey: true }), 'suppress'],
    ['Ctrl+P', key('p', 'KeyP', { ctrlKey: true }), 'suppress'],
    ['plain W', key('w', 'KeyW'), 'pass'],
    ['Meta+W elsewhere', key('w', 'KeyW', { metaKey: true }), 'pass'],
    ['Ctrl+W taken by the recording', key('w', 'KeyW', { ctrlKey: true }, true), 'pass'],
    // By the letter typed, wherever the layout puts it (AZERTY swaps Z and W).
    ['Ctrl+W on AZERTY', key('w', 'KeyZ', { ctrlKey: true }), 'close'],
    ['Ctrl+Z on AZERTY', key('z', 'KeyW', { ctrlKey: true }), 'pass'],
    ['Ctrl+Shift+W', key('W', 'KeyW', { ctrlKey: true }), 'close'],
    ['Ctrl+comma on AZERTY', key(',', 'KeyM', { ctrlKey: true }), 'pass'],
    ['Ctrl+A typed as Q on AZERTY', key('a', 'KeyQ', { ctrlKey: true }), 'pass'],
    ['Ctrl+W on a Cyrillic layout', key('ц', 'KeyW', { ctrlKey: true }), 'close'],
    ['Ctrl+B on a Cyrillic layout', key('и', 'KeyB', { ctrlKey: true }), 'suppress'],
  ])('%s', (_, event, action) => {
    expect(settingsKeyAction(event, false)).toBe(action);
  });

  it('closes with Command+W on macOS', () => {
    expect(settingsKeyAction(key('w', 'KeyW', { metaKey: true }), true)).toBe('close');
    expect(settingsKeyAction(key('w', 'KeyW', { ctrlKey: true }), true)).toBe('pass');
  });

  it.each([
    ['#settings/keyboard', 'keyboard', 'keyboard'],
    ['#settings/updates', 'updates', 'updates'],
    ['#settings/bogus', 'general', null],
    ['#settings/%E0%A4', 'general', null],
    ['#settings', 'general', null],
    ['', 'general', null],
  ])('%s opens %s', (hash, opened, named) => {
    expect(tabFromHash(hash)).toBe(opened);
    expect(namedTab(hash)).toBe(named);
  });
});
