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
const kept = new Set(['KeyQ', 'KeyH', 'KeyM', 'Comma', 'KeyC', 'KeyV', 'KeyX', 'KeyA', 'KeyZ']);

function keyCode(event: SettingsKeyEvent): string {
  if (event.code && event.code !== 'Unidentified') return event.code;
  if (/^[a-zA-Z]$/.test(event.key)) return `Key${event.key.toUpperCase()}`;
  return event.key === ',' ? 'Comma' : event.key;
}

export function settingsKeyAction(event: SettingsKeyEvent, mac: boolean): SettingsKeyAction {
  if (event.defaultPrevented || !primaryModifier(event, mac)) return 'pass';
  const code = keyCode(event);
  if (code === 'KeyW') return 'close';
  return kept.has(code) ? 'pass' : 'suppress';
}
