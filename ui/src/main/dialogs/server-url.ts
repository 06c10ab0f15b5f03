import { isMac } from '../../shared/platform';

// The connect sheet's protocols and the address it builds from its fields, or splits into them.

export type Protocol = 'sftp' | 'smb' | 'afp' | 'https' | 'http';

export interface ProtocolRow {
  value: Protocol;
  label: string;
  port: number;
}

export function protocolsFor(mac: boolean): ProtocolRow[] {
  const rows: ProtocolRow[] = [
    { value: 'sftp', label: 'SFTP', port: 22 },
    { value: 'smb', label: 'SMB', port: 445 },
    { value: 'afp', label: 'AFP', port: 548 },
    { value: 'https', label: 'WebDAV (HTTPS)', port: 443 },
    { value: 'http', label: 'WebDAV (HTTP)', port: 80 },
  ];
  // Only macOS still speaks AFP.
  return mac ? rows : rows.filter((row) => row.value !== 'afp');
}

export const protocols: readonly ProtocolRow[] = protocolsFor(isMac);

export function protocolRow(kind: string, table: readonly ProtocolRow[] = protocols): ProtocolRow | undefined {
  return table.find((row) => row.value === kind);
}

export interface ServerFields {
  kind: Protocol;
  host: string;
  user: string;
  port: string;
  path: string;
}

// Scheme, user part up to the last "@" before the first "/", a bracketed literal or a plain host,
// digits of a port, and a path from the first "/".
const urlShape = /^([A-Za-z]+):\/\/(?:([^/]*)@)?(\[[^\]]*\]|[^:/@]+)(?::(\d+))?(\/.*)?$/;

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// The fields of an address, or null when the text is no address the sheet understands (or holds
// a malformed percent escape).
export function parseServerAddress(text: string, table: readonly ProtocolRow[] = protocols): ServerFields | null {
  const match = urlShape.exec(text.trim());
  if (!match) return null;
  const row = protocolRow(match[1].toLowerCase(), table);
  if (!row) return null;
  const rawUser = match[2] ?? '';
  const rawPath = match[5] ?? '';
  // A lone "[" is a plain host's character: only a closed literal loses its brackets.
  const bracketed = match[3].startsWith('[') && match[3].endsWith(']');
  const host = bracketed ? match[3].slice(1, -1) : match[3];
  const port = match[4] ?? '';
  if (row.value === 'sftp') {
    // "/~" names the home folder; everything else of an SFTP path is taken as written.
    const path = rawPath === '/~' || rawPath.startsWith('/~/') ? rawPath.slice(1) : rawPath;
    return { kind: row.value, host, user: rawUser, port, path };
  }
  const user = decoded(rawUser);
  const path = decoded(rawPath.replace(/^\/+/, ''));
  if (user === null || path === null) return null;
  return { kind: row.value, host, user, port, path };
}

function sftpPath(folder: string): string {
  if (folder === '') return '';
  if (folder === '~' || folder.startsWith('~/')) return `/${folder}`;
  if (folder.startsWith('/')) return folder;
  return `/~/${folder}`;
}

function sharePath(share: string): string {
  const pieces = share.split('/').filter((piece) => piece !== '');
  return pieces.length === 0 ? '' : `/${pieces.map(encodeURIComponent).join('/')}`;
}

export function buildServerAddress(fields: ServerFields): string {
  const server = fields.host.trim();
  const host = server.includes(':') && !server.startsWith('[') ? `[${server}]` : server;
  const typedUser = fields.user.trim();
  const user = typedUser === '' ? '' : `${fields.kind === 'sftp' ? typedUser : encodeURIComponent(typedUser)}@`;
  const typedPort = fields.port.trim();
  const port = typedPort === '' ? '' : `:${typedPort}`;
  const folder = fields.path.trim();
  const path = fields.kind === 'sftp' ? sftpPath(folder) : sharePath(folder);
  return `${fields.kind}://${user}${host}${port}${path}`;
}

export function isValidPort(text: string): boolean {
  const port = text.trim();
  if (port === '') return true;
  if (!/^\d+$/.test(port)) return false;
  const value = Number(port);
  return value >= 1 && value <= 65535;
}

// A password in an address would be saved with the server, and sent as the user name (SFTP) or
// handed to the mount tool (the other protocols); every protocol refuses one.
export function holdsPassword(fields: Pick<ServerFields, 'user'>): boolean {
  return /:|%3a/i.test(fields.user);
}

export const passwordHint = 'Leave the password out: Korvel asks for it when the server needs one.';

// Why a Server text holding "/" is no address the sheet can split (yet), for the hint below it.
export function unsplitHint(text: string, kind: Protocol, table: readonly ProtocolRow[] = protocols): string {
  const folder = kind === 'sftp' ? 'folder' : 'share';
  const scheme = /^([A-Za-z]+):\/{0,2}/.exec(text.trim());
  if (!scheme) return `Type the server’s name alone here, and the ${folder} under ${folder === 'folder' ? 'Folder' : 'Share'}.`;
  const row = protocolRow(scheme[1].toLowerCase(), table);
  if (!row) {
    const names = table.map((each) => each.value);
    return `Korvel connects to ${names.slice(0, -1).join(', ')} and ${names.at(-1)} addresses only.`;
  }
  return `Type the rest of the address, as in ${row.value}://user@server:port/${row.value === 'sftp' ? 'folder' : 'share'}.`;
}

export function isValidServer(fields: ServerFields): boolean {
  const server = fields.host.trim();
  return server !== '' && !fields.host.includes('/') && isValidPort(fields.port) && !holdsPassword(fields);
}
