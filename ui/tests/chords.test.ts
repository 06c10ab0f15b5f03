import { describe, expect, it } from 'vitest';
import { acceleratorText, chordFromEvent, chordLabel, normalizeChord, validateChord } from '../src/shared/chords';
import { commandGroups, commandTableFor, defaultChords } from '../src/shared/commands';

function key(key: string, code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) {
  return { key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods };
}

describe('CommandTable', () => {
  it('lists the 59 commands by group in the group order', () => {
    const table = commandTableFor(true, 'Trash');
    expect(table).toHaveLength(59);
    // Elsewhere there is no Applications folder to go to, so no command for it.
    expect(commandTableFor(false, 'Trash').map((command) => command.name)).toEqual(
      table.map((command) => command.name).filter((name) => name !== 'applications'),
    );
    const groups = table.map((command) => commandGroups.indexOf(command.group));
    expect(groups).toEqual([...groups].sort((a, b) => a - b));
    expect(table.filter((command) => command.fixed).map((command) => command.name)).toEqual(['cut', 'copy', 'paste', 'selectAll']);
    expect(table.find((command) => command.name === 'trash')?.label).toBe('Move to Trash');
  });

  it('gives the default chords in normal form for the platform', () => {
    expect(defaultChords('newFolder', commandTableFor(false, 'Trash'), false)).toEqual(['Ctrl+Shift+KeyN', 'F7']);
    expect(defaultChords('newFolder', commandTableFor(true, 'Trash'), true)).toEqual(['Shift+Cmd+KeyN', 'F7']);
    expect(defaultChords('noSuchCommand')).toEqual([]);
  });

  it('gives addToSidebar a chord on macOS only', () => {
    const keysOf = (mac: boolean) => commandTableFor(mac, 'Trash').find((command) => command.name === 'addToSidebar')?.keys;
    expect(keysOf(true)).toEqual(['Ctrl+Mod+KeyT']);
    expect(keysOf(false)).toEqual([]);
  });
});

describe('normalizeChord', () => {
  it.each([
    ['Shift+Mod+KeyN', false, 'Ctrl+Shift+KeyN'],
    ['Shift+Mod+KeyN', true, 'Shift+Cmd+KeyN'],
    ['Ctrl+Mod+KeyT', true, 'Ctrl+Cmd+KeyT'],
    ['Ctrl+Mod+KeyT', false, 'Ctrl+KeyT'],
    ['Meta+KeyK', true, 'Cmd+KeyK'],
    ['Meta+Alt+KeyK', false, 'Alt+Meta+KeyK'],
    ['Cmd+KeyK', false, null],
    ['Shift+Shift+F8', false, 'Shift+F8'],
    ['Ctrl+', false, null],
    ['Ctrl+Key-T', false, null],
    ['Hyper+KeyT', false, null],
  ] as const)('%s (macOS %s) is %s', (text, mac, chord) => {
    expect(normalizeChord(text, mac)).toBe(chord);
  });
});

describe('chordFromEvent', () => {
  it.each([
    ['a modifier alone', key('Shift', 'ShiftLeft', { shiftKey: true }), false, null],
    ['a letter with Control', key('t', 'KeyT', { ctrlKey: true }), false, { typed: null, physical: 'Ctrl+KeyT' }],
    ['plus typed with Shift on macOS', key('+', 'Equal', { shiftKey: true, metaKey: true }), true, { typed: 'Cmd+Plus', physical: 'Shift+Cmd+Equal' }],
    ['the Super key elsewhere', key('l', 'KeyL', { metaKey: true }), false, { typed: null, physical: 'Meta+KeyL' }],
    ['Alt leaves no typed chord', key('[', 'BracketLeft', { altKey: true }), false, { typed: null, physical: 'Alt+BracketLeft' }],
    ['a digit', key('0', 'Digit0', { ctrlKey: true }), false, { typed: 'Ctrl+Digit0', physical: 'Ctrl+Digit0' }],
    ['the keypad Enter', key('Enter', 'NumpadEnter'), false, { typed: null, physical: 'Enter' }],
    ['no key code, a letter', key('q', ''), false, { typed: null, physical: 'KeyQ' }],
    ['no key code, a character', key('.', 'Unidentified'), false, { typed: 'Period', physical: 'Period' }],
    ['no key code, old names', key('Esc', ''), false, { typed: null, physical: 'Escape' }],
    ['no key code, a space', key(' ', ''), false, { typed: null, physical: 'Space' }],
  ])('%s', (_, event, mac, pair) => {
    expect(chordFromEvent(event, mac)).toEqual(pair);
  });
});

describe('chord texts', () => {
  it.each([
    ['Alt+Cmd+ArrowDown', true, '⌥⌘↓'],
    ['Shift+Cmd+KeyN', true, '⇧⌘N'],
    ['Cmd+Backspace', true, '⌘⌫'],
    ['Ctrl+Shift+KeyT', false, 'Ctrl+Shift+T'],
    ['Escape', false, 'Esc'],
    ['PageDown', false, 'Page Down'],
    ['Ctrl+Numpad5', false, 'Ctrl+Num 5'],
    ['Ctrl+Backquote', false, 'Ctrl+`'],
    ['F5', false, 'F5'],
  ] as const)('label of %s (macOS %s) is %s', (chord, mac, label) => {
    expect(chordLabel(chord, mac)).toBe(label);
  });

  it.each([
    ['Delete', null],
    ['Space', null],
    ['Shift+Enter', null],
    ['Ctrl+Plus', null],
    ['F5', 'F5'],
    ['Shift+F8', 'Shift+F8'],
    ['Ctrl+Backspace', 'Ctrl+Backspace'],
    ['Shift+Meta+KeyD', 'Shift+Super+KeyD'],
  ])('accelerator of %s is %s', (chord, text) => {
    expect(acceleratorText(chord)).toBe(text);
  });
});

describe('validateChord', () => {
  it.each([
    ['Backquote', 'toggleTerminal', false, 'Use Ctrl, Alt or a function key: this one works while you type.'],
    ['Shift+Backquote', 'toggleTerminal', true, 'Use ⌘, ⌃, ⌥ or a function key: this one works while you type.'],
    ['F9', 'toggleTerminal', false, null],
    ['Shift+ArrowUp', 'refresh', false, 'This key moves through the file list.'],
    ['Escape', 'refresh', false, 'This key moves through the file list.'],
    ['KeyR', 'refresh', false, 'Add Ctrl or Alt: plain letters jump to file names.'],
    ['Shift+Digit1', 'refresh', true, 'Add ⌘, ⌃ or ⌥: plain letters jump to file names.'],
    ['Cmd+KeyQ', 'refresh', true, 'macOS uses this shortcut.'],
    ['Ctrl+KeyQ', 'refresh', false, null],
    ['Ctrl+ArrowUp', 'refresh', false, null],
    ['Enter', 'refresh', false, null],
  ] as const)('%s for %s (macOS %s)', (chord, command, mac, message) => {
    expect(validateChord(chord, command, mac)).toBe(message);
  });
});
