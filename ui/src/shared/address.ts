import { isRemote, serverRoot } from './platform';

// Server addresses as typed, saved and shown.

export interface ServerAddress {
  user: string | null;
  host: string;
  port: string | null;
}

const sftpAddress = /^sftp:\/\/(?:([^/]*)@)?(\[[^\]/]*\]|[^:/@]+)(?::(\d+))?/;

export function parseServerUrl(url: string): ServerAddress | null {
  const match = sftpAddress.exec(url);
  if (!match) return null;
  return { user: match[1] ?? null, host: match[2], port: match[3] ?? null };
}

export const passwordInAddressText =
  'Server locations can’t hold a password. Leave it out, and Korvel asks for it when the server needs one.';

const userPart = /^([a-zA-Z][a-zA-Z0-9+.-]*:\/\/)([^/]*)@/;

// Where the password of a user part starts: a ":", written as is or percent-escaped.
function passwordStart(userInfo: string): number {
  const found = /:|%3a/i.exec(userInfo);
  return found ? found.index : -1;
}

export function holdsPassword(url: string): boolean {
  const match = userPart.exec(url);
  return match !== null && passwordStart(match[2]) >= 0;
}

// A password written into an address ("smb://user:secret@host") is never kept: the keyring holds
// passwords. Everything else of the address stays as typed.
export function withoutPassword(url: string): string {
  const match = userPart.exec(url);
  if (!match) return url;
  const userInfo = match[2];
  const colon = passwordStart(userInfo);
  if (colon < 0) return url;
  return match[1] + userInfo.slice(0, colon) + '@' + url.slice(match[0].length);
}

const mountScheme = /^(smb|afp|https?):\/\//i;

// Where text typed into Go to Folder or the path bar leads, when it can be told without the back
// end; null means "resolve it locally".
export function typedLocation(text: string, panePath: string): string | null {
  if (isRemote(text) || mountScheme.test(text)) return text;
  if (!isRemote(panePath)) return null;
  const root = serverRoot(panePath);
  if (text === '~' || text.startsWith('~/')) return `${root}/${text}`;
  if (text.startsWith('/')) return root + text;
  return `${panePath.replace(/\/+$/, '')}/${text}`;
}

export { serverRoot };
