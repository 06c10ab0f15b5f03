import { isMac } from '../../../shared/platform';
import { api, shortcuts } from '../../../shared/services';
import { noteTextTyping } from '../../actions';
import { app } from '../../stores/main-window';
import { loadEmulator } from './emulator';
import { TerminalHost } from './terminal-host.svelte';
import { pageVariable } from './theme';

const darkQuery = typeof window === 'undefined' ? null : window.matchMedia('(prefers-color-scheme: dark)');

// The main window's single terminal, alive as long as the page.
export const terminalHost = new TerminalHost({
  api,
  load: loadEmulator,
  home: () => app.home,
  activePath: () => app.active.path,
  laterNavigation: () => {
    const pane = app.active;
    const later = pane.laterNavigation();
    return { go: (path) => app.active === pane && later.go(path) };
  },
  isToggleChord: (event) => shortcuts.commandFor(event) === 'toggleTerminal',
  noteTextTyping,
  onExit: () => (app.showTerminal = false),
  variable: pageVariable,
  dark: () => darkQuery?.matches ?? false,
  watchScheme: (changed) => darkQuery?.addEventListener('change', changed),
  mac: isMac,
  makeElement: () => document.createElement('div'),
});
