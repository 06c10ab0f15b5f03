import { primaryModifier } from '../shared/platform';

// What a key press in the settings window does: "close" the window, keep the browser's own
// handling ("pass"), or have its default suppressed ("suppress").
export type SettingsKeyAction = 'close' | 'pass' | 'suppress';

export interface SettingsKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  defaultPrevented: boolean;
}

// Quit, hide, minimize, settings and the editing keys of text fields keep their handling.
const kept = new Set(['q', 'h', 'm', ',', 'c', 'v', 'x', 'a', 'z']);

// The keys go by the letter typed, so that they follow the keyboard layout (Ctrl+Z is undo on
// AZERTY too). Only a layout that types no Latin letter falls back to the key's place.
function typedKey(event: SettingsKeyEvent): string {
  if (/^[a-zA-Z,]$/.test(event.key)) return event.key.toLowerCase();
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (letter) return letter[1].toLowerCase();
  return event.code === 'Comma' ? ',' : event.key;
}

export function settingsKeyAction(event: SettingsKeyEvent, mac: boolean): SettingsKeyAction {
  if (event.defaultPrevented || !primaryModifier(event, mac)) return 'pass';
  const key = typedKey(event);
  if (key === 'w') return 'close';
  return kept.has(key) ? 'pass' : 'suppress';
}
