import { downloadingText } from '../../shared/updater.svelte';
import type { UpdaterStatus } from '../../shared/updater.svelte';

// The main window's notice that an update is downloading: once for each new version.
export function downloadNotice(toast: (message: string) => void): (status: UpdaterStatus) => void {
  const announced = new Set<string>();
  return (status) => {
    if (status.kind !== 'downloading' || announced.has(status.version)) return;
    announced.add(status.version);
    toast(downloadingText(status.version, null));
  };
}
