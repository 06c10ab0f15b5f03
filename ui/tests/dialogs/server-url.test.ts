import { describe, expect, it } from 'vitest';
import { buildServerAddress, isValidServer, parseServerAddress, protocolsFor } from '../../src/main/dialogs/server-url';
import type { ServerFields } from '../../src/main/dialogs/server-url';

const linux = protocolsFor(false);
const fields = (change: Partial<ServerFields>): ServerFields => ({ kind: 'sftp', host: 'nas', user: '', port: '', path: '', ...change });

describe('addresses in both directions', () => {
  it.each([
    ['sftp with user, port and home folder', 'sftp://me@nas:2200/~/src', fields({ user: 'me', port: '2200', path: '~/src' })],
    ['sftp home itself', 'sftp://nas/~', fields({ path: '~' })],
    ['sftp absolute folder, not decoded', 'sftp://nas/var/www%20x', fields({ path: '/var/www%20x' })],
    ['sftp bracketed literal', 'sftp://[fe80::1]:22', fields({ host: 'fe80::1', port: '22' })],
    ['smb with coded user and share', 'smb://a%20b@nas/Media/Films%202', fields({ kind: 'smb', user: 'a b', path: 'Media/Films 2' })],
    ['webdav over https', 'https://files.example.org/dav', fields({ kind: 'https', host: 'files.example.org', path: 'dav' })],
  ])('%s', (_label, url, parsed) => {
    expect(parseServerAddress(url, linux)).toEqual(parsed);
    expect(buildServerAddress(parsed)).toBe(url);
  });

  it.each([
    ['an unknown scheme', 'ftp://nas'],
    ['AFP away from macOS', 'afp://nas/share'],
    ['no scheme', 'nas:22'],
    ['a malformed escape in a share', 'smb://nas/Media%2'],
    ['a malformed escape in a user', 'smb://a%zz@nas'],
    ['a port that is not digits', 'sftp://nas:ab'],
  ])('is no address: %s', (_label, text) => {
    expect(parseServerAddress(text, linux)).toBeNull();
  });

  it('reads the scheme in any case, the last "@" before the path, and trims', () => {
    expect(parseServerAddress('  SFTP://a@b@nas/x@y ', linux)).toEqual(fields({ user: 'a@b', path: '/x@y' }));
    expect(parseServerAddress('smb://nas//Media', linux)).toEqual(fields({ kind: 'smb', path: 'Media' }));
    expect(parseServerAddress('afp://nas/share', protocolsFor(true))).toMatchObject({ kind: 'afp', path: 'share' });
  });

  it.each([
    ['absolute folder', fields({ path: '/var/www' }), 'sftp://nas/var/www'],
    ['relative folder', fields({ path: 'www' }), 'sftp://nas/~/www'],
    ['home', fields({ path: '~' }), 'sftp://nas/~'],
    ['no folder and no port', fields({}), 'sftp://nas'],
    ['an IPv6 address', fields({ host: 'fe80::1', user: 'me', port: '2222', path: 'projects' }), 'sftp://me@[fe80::1]:2222/~/projects'],
    ['a short IPv6 address', fields({ host: '::1' }), 'sftp://[::1]'],
    ['a bracketed address as typed', fields({ host: '[::1]' }), 'sftp://[::1]'],
    ['trimmed fields', fields({ host: ' nas ', user: ' me ', port: ' 22 ', path: ' www ' }), 'sftp://me@nas:22/~/www'],
    ['empty share pieces dropped', fields({ kind: 'smb', path: '/Media//Films 2/' }), 'smb://nas/Media/Films%202'],
    ['only slashes as share', fields({ kind: 'smb', path: '//' }), 'smb://nas'],
    ['a coded user elsewhere', fields({ kind: 'http', user: 'a@b' }), 'http://a%40b@nas'],
  ])('builds %s', (_label, form, url) => {
    expect(buildServerAddress(form)).toBe(url);
  });
});

describe('a valid form', () => {
  it.each([
    ['a plain host', fields({}), true],
    ['an empty port', fields({ port: '' }), true],
    ['the highest port', fields({ port: '65535' }), true],
    ['port 0', fields({ port: '0' }), false],
    ['port 65536', fields({ port: '65536' }), false],
    ['port 22a', fields({ port: '22a' }), false],
    ['port -1', fields({ port: '-1' }), false],
    ['no server', fields({ host: '   ' }), false],
    ['a "/" in the server', fields({ host: 'ftp://nas' }), false],
    ['a password in an SFTP user', fields({ user: 'bob:secret' }), false],
    ['a password in an SMB user', fields({ kind: 'smb', user: 'bob:secret' }), false],
    ['a password in a WebDAV user', fields({ kind: 'https', user: 'bob:secret' }), false],
    ['a domain in an SMB user', fields({ kind: 'smb', user: 'DOM;bob' }), true],
  ])('%s', (_label, form, valid) => {
    expect(isValidServer(form)).toBe(valid);
  });
});
