// Facts about the system the interface runs on, and the location helpers every view uses.

export interface PlatformFacts {
  isMac: boolean;
  isWindows: boolean;
  trashWord: string;
}

export function platformFor(userAgent: string): PlatformFacts {
  const mac = userAgent.includes('Mac');
  const windows = userAgent.includes('Windows');
  // Linux desktops call it the Trash as well; only Windows has a Recycle Bin.
  return { isMac: mac, isWindows: windows, trashWord: windows ? 'Recycle Bin' : 'Trash' };
}

const facts = platformFor(typeof navigator === 'undefined' ? '' : navigator.userAgent);

export const isMac = facts.isMac;
export const isWindows = facts.isWindows;
export const trashWord = facts.trashWord;

export interface ModifierFlags {
  metaKey: boolean;
  ctrlKey: boolean;
}

export function primaryModifier(event: ModifierFlags, mac = isMac): boolean {
  return mac ? event.metaKey : event.ctrlKey;
}

export function hasShellIn(host: object | undefined): boolean {
  return !!host && '__KORVEL__' in host && !('__KORVEL_MOCK__' in host);
}

export const hasShell = hasShellIn(typeof window === 'undefined' ? undefined : window);

const remotePrefix = 'sftp://';

export function isRemote(location: string): boolean {
  return location.startsWith(remotePrefix);
}

// Everything before the first "/" after the scheme.
export function serverRoot(location: string): string {
  const slash = location.indexOf('/', remotePrefix.length);
  return slash < 0 ? location : location.slice(0, slash);
}

function remotePathPart(location: string): string {
  const slash = location.indexOf('/', remotePrefix.length);
  return slash < 0 ? '' : location.slice(slash);
}

export function remoteHost(root: string): string {
  const afterScheme = root.startsWith(remotePrefix) ? root.slice(remotePrefix.length) : root;
  const hostPart = afterScheme.slice(afterScheme.lastIndexOf('@') + 1);
  if (hostPart.startsWith('[')) {
    const close = hostPart.indexOf(']');
    return close < 0 ? hostPart.slice(1) : hostPart.slice(1, close);
  }
  return hostPart.replace(/:\d*$/, '');
}

function stripTrailing(text: string, separators: RegExp): string {
  return text.replace(separators, '');
}

const trailingSlashes = /\/+$/;

// What separates the parts of a local path. Only "/" does here: "\" is a character of names, at
// their end too. Windows alone takes both.
export interface Separators {
  trailing: RegExp;
  last(text: string): number;
}

export function separatorsOn(windows: boolean): Separators {
  if (!windows) return { trailing: trailingSlashes, last: (text) => text.lastIndexOf('/') };
  return { trailing: /[/\\]+$/, last: (text) => Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) };
}

export const localSeparators = separatorsOn(isWindows);

export function baseNameWith(location: string, separators: Separators): string {
  if (isRemote(location)) {
    const path = stripTrailing(remotePathPart(location), trailingSlashes);
    if (path === '') return remoteHost(serverRoot(location));
    return path.slice(path.lastIndexOf('/') + 1);
  }
  const stripped = stripTrailing(location, separators.trailing);
  const name = stripped.slice(separators.last(stripped) + 1);
  return name === '' ? stripped : name;
}

export function parentPathWith(location: string, separators: Separators): string {
  if (isRemote(location)) {
    const path = stripTrailing(remotePathPart(location), trailingSlashes);
    if (path === '') return '';
    const root = serverRoot(location);
    const last = path.lastIndexOf('/');
    return last === 0 ? `${root}/` : root + path.slice(0, last);
  }
  const stripped = stripTrailing(location, separators.trailing);
  const last = separators.last(stripped);
  if (last < 0) return '';
  if (last === 0) return stripped[0];
  return stripped.slice(0, last);
}

export function baseName(location: string): string {
  return baseNameWith(location, localSeparators);
}

export function parentPath(location: string): string {
  return parentPathWith(location, localSeparators);
}
