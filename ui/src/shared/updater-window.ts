import { hasShell } from './platform';
import { bridge, prefs } from './services';
import { UpdaterStore } from './updater.svelte';
import { updaterShell } from './updater-shell';

// This window's own updater: each window checks on its own, and only the main window schedules.
export const updater = new UpdaterStore({
  shell: updaterShell(bridge, hasShell ? null : window),
  prefs,
});
