import type { Bridge } from './bridge';
import type { DownloadEvent, Update, UpdaterShell } from './updater.svelte';

export const installLabel = 'Install and Relaunch';
export const laterLabel = 'Later';

export interface BrowserDialogs {
  alert(text: string): void;
  confirm(text: string): boolean;
}

// Inside the shell the dialogs are the dialog service's; in a plain browser they are alert and
// confirm with the title, an empty line and the text.
export function updaterShell(bridge: Bridge, browser: BrowserDialogs | null): UpdaterShell {
  return {
    version: () => bridge.invoke<string>('plugin:app|version'),
    check: () => bridge.invoke<Update | null>('plugin:updater|check'),
    downloadAndInstall: async (onEvent: (event: DownloadEvent) => void) => {
      const channel = bridge.channel<DownloadEvent>(onEvent);
      try {
        await bridge.invoke('plugin:updater|download_and_install', { onEvent: channel });
      } finally {
        channel.close();
      }
    },
    restart: async () => {
      await bridge.invoke('plugin:process|restart');
    },
    message: async (title, text) => {
      if (browser) return browser.alert(`${title}\n\n${text}`);
      await bridge.invoke('plugin:dialog|message', { title, message: text, kind: 'info' });
    },
    ask: async (title, text) => {
      if (browser) return browser.confirm(`${title}\n\n${text}`);
      const answer = await bridge.invoke('plugin:dialog|message', {
        title,
        message: text,
        kind: 'info',
        buttons: 'OkCancel',
        okLabel: installLabel,
        cancelLabel: laterLabel,
      });
      return answer === true;
    },
  };
}
