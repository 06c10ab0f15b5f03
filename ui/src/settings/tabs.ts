// The settings window's tabs, in the order the header shows them.
export type SettingsTabId = 'general' | 'keyboard' | 'updates';

export interface SettingsTabInfo {
  id: SettingsTabId;
  label: string;
}

export const settingsTabs: readonly SettingsTabInfo[] = [
  { id: 'general', label: 'General' },
  { id: 'keyboard', label: 'Keyboard' },
  { id: 'updates', label: 'Updates' },
];

export function isSettingsTab(value: unknown): value is SettingsTabId {
  return settingsTabs.some((tab) => tab.id === value);
}

// The tab an address names after "#settings/", or null when it names none.
export function namedTab(hash: string): SettingsTabId | null {
  const prefix = '#settings/';
  if (!hash.startsWith(prefix)) return null;
  let name = hash.slice(prefix.length);
  try {
    name = decodeURIComponent(name);
  } catch {
    return null;
  }
  return isSettingsTab(name) ? name : null;
}

// The tab the window opens on: anything but a tab's id shows General.
export function tabFromHash(hash: string): SettingsTabId {
  return namedTab(hash) ?? 'general';
}
