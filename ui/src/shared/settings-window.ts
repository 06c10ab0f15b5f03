import type { BackendApi } from './api';

export type SettingsTab = 'general' | 'keyboard' | 'updates';

export interface SettingsOpener {
  api: BackendApi;
  hasShell: boolean;
  openWindow: (url: string, name: string, features: string) => void;
}

// Opens the settings window, on a tab when one is named. Inside the shell a refusal of
// `open_settings` reaches the caller; in browser mode a second browser window stands in.
export function openSettingsWith(opener: SettingsOpener, tab?: SettingsTab): Promise<void> {
  if (opener.hasShell) return opener.api.openSettings(tab ?? null).then(() => undefined);
  const url = tab ? `/#settings/${tab}` : '/#settings';
  opener.openWindow(url, 'korvel-settings', 'width=720,height=560');
  return Promise.resolve();
}
