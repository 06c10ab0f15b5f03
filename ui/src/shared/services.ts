import { createBackendApi } from './api';
import type { BackendApi } from './api';
import type { Bridge } from './bridge';
import { shellBridge } from './bridge';
import { CommandTable } from './commands';
import { MockBridge } from './mock/bridge';
import { hasShell, isMac } from './platform';
import { PrefsStore } from './prefs.svelte';
import { openSettingsWith } from './settings-window';
import type { SettingsTab } from './settings-window';
import { ShortcutStore } from './shortcuts.svelte';
import { pageStorage } from './storage';

// The one set of services each window's page holds, made when the shared module first loads.

function browserLabel(): string {
  return typeof location !== 'undefined' && location.hash.startsWith('#settings') ? 'settings' : 'main';
}

function makeBridge(): Bridge {
  if (hasShell && window.__KORVEL__) return shellBridge(window.__KORVEL__);
  return new MockBridge(browserLabel());
}

function onStorage(listener: (key: string | null) => void): void {
  window.addEventListener('storage', (event) => listener(event.key));
}

export const bridge: Bridge = makeBridge();

export const api: BackendApi = createBackendApi(bridge);

export const prefs = new PrefsStore({
  storage: pageStorage(),
  bridge: hasShell ? bridge : null,
  onStorage: typeof window === 'undefined' ? undefined : onStorage,
});

export const shortcuts = new ShortcutStore(prefs, CommandTable, isMac);

export function showSettings(tab?: SettingsTab): Promise<void> {
  return openSettingsWith(
    { api, hasShell, openWindow: (url, name, features) => void window.open(url, name, features) },
    tab,
  );
}
