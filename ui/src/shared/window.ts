// Which root a page shows: the settings window's label, else the main window.
export type RootName = 'main' | 'settings';

export function rootFor(windowLabel: string | undefined): RootName {
  return windowLabel === 'settings' ? 'settings' : 'main';
}
