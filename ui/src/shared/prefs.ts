import { isPlainObject } from './storage';

export const prefsKey = 'korvel.prefs.v1';
export const prefsChangedEvent = 'prefs-changed';

export type StartIn = 'last' | 'home';

export interface Prefs {
  confirmTrash: boolean;
  showHidden: boolean;
  showGit: boolean;
  startIn: StartIn;
  checkUpdates: boolean;
  lastUpdateCheck: number;
  shortcuts: Record<string, string[]>;
}

export type PrefKey = keyof Prefs;

export const prefKeys: readonly PrefKey[] = [
  'confirmTrash',
  'showHidden',
  'showGit',
  'startIn',
  'checkUpdates',
  'lastUpdateCheck',
  'shortcuts',
];

export const defaultPrefs: Readonly<Prefs> = {
  confirmTrash: true,
  showHidden: false,
  showGit: true,
  startIn: 'last',
  checkUpdates: true,
  lastUpdateCheck: 0,
  shortcuts: {},
};

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function sanitizeShortcuts(value: unknown): Record<string, string[]> {
  if (!isPlainObject(value)) return {};
  const result: Record<string, string[]> = {};
  for (const [command, chords] of Object.entries(value)) {
    if (!Array.isArray(chords)) continue;
    result[command] = chords.filter((chord): chord is string => typeof chord === 'string');
  }
  return result;
}

// Reads a stored object key by key: a value of the wrong kind gives that key's default.
export function sanitizePrefs(stored: Record<string, unknown>): Prefs {
  const last = stored.lastUpdateCheck;
  return {
    confirmTrash: booleanOr(stored.confirmTrash, defaultPrefs.confirmTrash),
    showHidden: booleanOr(stored.showHidden, defaultPrefs.showHidden),
    showGit: booleanOr(stored.showGit, defaultPrefs.showGit),
    startIn: stored.startIn === 'home' ? 'home' : 'last',
    checkUpdates: booleanOr(stored.checkUpdates, defaultPrefs.checkUpdates),
    lastUpdateCheck: typeof last === 'number' && Number.isFinite(last) ? last : 0,
    shortcuts: sanitizeShortcuts(stored.shortcuts),
  };
}

export function changedKeys(before: Prefs, after: Prefs): Set<PrefKey> {
  const changed = new Set<PrefKey>();
  for (const key of prefKeys) {
    if (JSON.stringify(before[key]) !== JSON.stringify(after[key])) changed.add(key);
  }
  return changed;
}
