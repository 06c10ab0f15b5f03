import type { EmulatorKit } from './terminal-host.svelte';

// The emulator and its fit addon come in one chunk of their own, on the terminal's first show.
export async function loadEmulator(): Promise<EmulatorKit> {
  const [{ Terminal }, { FitAddon }] = await Promise.all([
    import('@xterm/xterm'),
    import('@xterm/addon-fit'),
    import('@xterm/xterm/css/xterm.css'),
  ]);
  return {
    createView: (options) => new Terminal(options),
    createFit: () => new FitAddon(),
  };
}
