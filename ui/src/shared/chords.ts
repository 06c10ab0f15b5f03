import { isMac } from './platform';

// A chord is "Mod1+Mod2+Key": modifiers in the fixed order Ctrl, Alt, Shift, then Cmd on macOS or
// Meta elsewhere, and one key token of letters and digits that names a physical key.

export type Chord = string;

export function modifierOrder(mac: boolean): readonly string[] {
  return mac ? ['Ctrl', 'Alt', 'Shift', 'Cmd'] : ['Ctrl', 'Alt', 'Shift', 'Meta'];
}

const keyTokenPattern = /^[A-Za-z0-9]+$/;

export function normalizeChord(text: string, mac = isMac): Chord | null {
  const pieces = text.split('+');
  const key = pieces.pop() ?? '';
  if (!keyTokenPattern.test(key)) return null;
  const order = modifierOrder(mac);
  const held = new Set<string>();
  for (let piece of pieces) {
    if (piece === 'Mod') piece = mac ? 'Cmd' : 'Ctrl';
    else if (piece === 'Meta' && mac) piece = 'Cmd';
    if (!order.includes(piece)) return null;
    held.add(piece);
  }
  return [...order.filter((modifier) => held.has(modifier)), key].join('+');
}

export function splitChord(chord: Chord): { modifiers: string[]; key: string } {
  const pieces = chord.split('+');
  const key = pieces.pop() ?? '';
  return { modifiers: pieces, key };
}

// The typed characters that have a token of their own.
export const characterTokens: Readonly<Record<string, string>> = {
  '+': 'Plus',
  '-': 'Minus',
  '=': 'Equal',
  '[': 'BracketLeft',
  ']': 'BracketRight',
  '.': 'Period',
  ',': 'Comma',
  '/': 'Slash',
  ';': 'Semicolon',
  "'": 'Quote',
  '`': 'Backquote',
  '\\': 'Backslash',
  ...Object.fromEntries(Array.from({ length: 10 }, (_, digit) => [String(digit), `Digit${digit}`])),
};

const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'Meta', 'OS', 'CapsLock', 'Fn', 'AltGraph']);

export interface KeyEventLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  location?: number;
}

export interface ChordPair {
  typed: Chord | null;
  physical: Chord;
}

// The numeric keypad's location in a key event.
const numpadLocation = 3;

function heldModifiers(event: KeyEventLike, mac: boolean, withShift: boolean): string[] {
  const [ctrl, alt, shift, fourth] = modifierOrder(mac);
  const held: string[] = [];
  if (event.ctrlKey) held.push(ctrl);
  if (event.altKey) held.push(alt);
  if (event.shiftKey && withShift) held.push(shift);
  if (event.metaKey) held.push(fourth);
  return held;
}

function physicalKey(event: KeyEventLike): string {
  if (event.key === 'Enter' && (event.code === 'NumpadEnter' || event.location === numpadLocation)) return 'Enter';
  if (event.code && event.code !== 'Unidentified') return event.code;
  if (/^[a-zA-Z]$/.test(event.key)) return `Key${event.key.toUpperCase()}`;
  const token = characterTokens[event.key];
  if (token) return token;
  if (event.key === ' ') return 'Space';
  if (event.key === 'Esc') return 'Escape';
  if (event.key === 'Del') return 'Delete';
  return event.key;
}

// The chord a key press types (by its character, so it follows the keyboard layout) and the
// chord of the physical key; nothing for a modifier key pressed alone.
export function chordFromEvent(event: KeyEventLike, mac = isMac): ChordPair | null {
  if (modifierKeys.has(event.key)) return null;
  const token = characterTokens[event.key];
  const typed =
    token && !event.altKey ? [...heldModifiers(event, mac, event.key !== '+'), token].join('+') : null;
  const physical = [...heldModifiers(event, mac, true), physicalKey(event)].join('+');
  return { typed, physical };
}

const macKeyGlyphs: Readonly<Record<string, string>> = {
  Enter: '↩',
  Backspace: '⌫',
  Delete: '⌦',
  Tab: '⇥',
  Escape: '⎋',
  Home: '↖',
  End: '↘',
  PageUp: '⇞',
  PageDown: '⇟',
};

const otherKeyNames: Readonly<Record<string, string>> = {
  Escape: 'Esc',
  PageUp: 'Page Up',
  PageDown: 'Page Down',
};

const arrowGlyphs: Readonly<Record<string, string>> = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
};

const modifierGlyphs: Readonly<Record<string, string>> = { Ctrl: '⌃', Alt: '⌥', Shift: '⇧', Cmd: '⌘' };

const tokenCharacters: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(characterTokens).map(([character, token]) => [token, character]),
);

function keyLabel(key: string, mac: boolean): string {
  if (/^Key[A-Z]$/.test(key)) return key.slice(3);
  if (/^Digit[0-9]$/.test(key)) return key.slice(5);
  if (/^Numpad[0-9]$/.test(key)) return `Num ${key.slice(6)}`;
  if (tokenCharacters[key]) return tokenCharacters[key];
  if (arrowGlyphs[key]) return arrowGlyphs[key];
  const named = mac ? macKeyGlyphs[key] : otherKeyNames[key];
  return named ?? key;
}

export function chordLabel(chord: Chord, mac = isMac): string {
  const { modifiers, key } = splitChord(chord);
  const label = keyLabel(key, mac);
  if (mac) return modifiers.map((modifier) => modifierGlyphs[modifier] ?? modifier).join('') + label;
  return [...modifiers, label].join('+');
}

function isFunctionKey(key: string): boolean {
  return /^F[0-9]+$/.test(key);
}

// What a native menu can show for a chord; none for keys a menu would swallow while typing.
export function acceleratorText(chord: Chord): string | null {
  const { modifiers, key } = splitChord(chord);
  if (key === 'Plus') return null;
  const others = modifiers.filter((modifier) => modifier !== 'Shift');
  if (others.length === 0 && !isFunctionKey(key)) return null;
  return [...modifiers.map((modifier) => (modifier === 'Meta' ? 'Super' : modifier)), key].join('+');
}

const typingKeyPrefixes = [
  'Key',
  'Digit',
  'Plus',
  'Minus',
  'Equal',
  'Bracket',
  'Period',
  'Comma',
  'Slash',
  'Semicolon',
  'Quote',
  'Backquote',
  'Backslash',
];

const macReserved = new Set(['Cmd+KeyQ', 'Cmd+KeyH', 'Alt+Cmd+KeyH', 'Cmd+KeyM', 'Cmd+Tab', 'Cmd+Space', 'Cmd+Backquote']);

function movesThroughList(key: string): boolean {
  return key.startsWith('Arrow') || key.startsWith('Page') || key === 'Home' || key === 'End' || key === 'Escape';
}

// Why a chord the user picked for a command cannot be used, or none when it can.
export function validateChord(chord: Chord, command: string, mac = isMac): string | null {
  const { modifiers, key } = splitChord(chord);
  const plain = modifiers.every((modifier) => modifier === 'Shift');
  if (command === 'toggleTerminal' && plain && !isFunctionKey(key)) {
    return mac
      ? 'Use ⌘, ⌃, ⌥ or a function key: this one works while you type.'
      : 'Use Ctrl, Alt or a function key: this one works while you type.';
  }
  if (plain && movesThroughList(key)) return 'This key moves through the file list.';
  if (plain && typingKeyPrefixes.some((prefix) => key.startsWith(prefix))) {
    return mac ? 'Add ⌘, ⌃ or ⌥: plain letters jump to file names.' : 'Add Ctrl or Alt: plain letters jump to file names.';
  }
  if (mac && macReserved.has(chord)) return 'macOS uses this shortcut.';
  return null;
}
