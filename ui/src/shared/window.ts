// Which root a page shows and which settings tab it starts on.
export type RootName = 'main' | 'settings';

export function rootFor(windowLabel: string | undefined): RootName {
  return windowLabel === 'settings' ? 'settings' : 'main';
}

export interface PageFacts {
  hasShell: boolean;
  windowLabel: string | undefined;
  hash: string;
}

// Inside the shell the window's label decides; in browser mode the address's fragment does.
export function rootForPage(page: PageFacts): RootName {
  if (page.hasShell) return rootFor(page.windowLabel);
  return page.hash.startsWith('#settings') ? 'settings' : 'main';
}

export function settingsTabFrom(hash: string): string {
  const prefix = '#settings/';
  if (!hash.startsWith(prefix)) return 'general';
  return decodeURIComponent(hash.slice(prefix.length)) || 'general';
}

export interface RootClasses {
  mac: boolean;
  vibrant: boolean;
}

export function rootClasses(isMac: boolean, hasShell: boolean, root: RootName): RootClasses {
  return { mac: isMac, vibrant: isMac && hasShell && root !== 'settings' };
}
