// The shell's page script knows how its host serves local files: the asset scheme in the
// desktop window, the token-guarded route in the serve host. Browser mode has neither.
type WithFileUrl = { localFileUrl?: (path: string) => string };

export function localFileUrl(path: string): string | null {
  if (typeof window === 'undefined') return null;
  const shell = window.__KORVEL__ as WithFileUrl | undefined;
  if (!shell || window.__KORVEL_MOCK__ !== undefined || typeof shell.localFileUrl !== 'function') return null;
  try {
    return shell.localFileUrl(path);
  } catch {
    return null;
  }
}
