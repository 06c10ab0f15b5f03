import { describe, expect, it } from 'vitest';
import {
  baseName,
  baseNameWith,
  hasShellIn,
  parentPath,
  parentPathWith,
  platformFor,
  primaryModifier,
  remoteHost,
  separatorsOn,
} from '../src/shared/platform';

describe('platformFor', () => {
  it.each([
    ['linux', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false, false, 'Trash'],
    ['macOS', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', true, false, 'Trash'],
    ['windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false, true, 'Recycle Bin'],
  ])('%s', (_, agent, mac, windows, trash) => {
    expect(platformFor(agent)).toEqual({ isMac: mac, isWindows: windows, trashWord: trash });
  });

  it('takes Control as the primary modifier elsewhere and Command on macOS', () => {
    const event = { metaKey: true, ctrlKey: false };
    expect(primaryModifier(event, false)).toBe(false);
    expect(primaryModifier(event, true)).toBe(true);
  });

  it('is in browser mode without the bridge or with the mock flag', () => {
    expect(hasShellIn({ __KORVEL__: {} })).toBe(true);
    expect(hasShellIn({ __KORVEL__: {}, __KORVEL_MOCK__: true })).toBe(false);
    expect(hasShellIn({})).toBe(false);
    expect(hasShellIn(undefined)).toBe(false);
  });
});

describe('location helpers', () => {
  it.each([
    ['sftp://h', 'h'],
    ['sftp://u@h', 'h'],
    ['sftp://u@h:22', 'h'],
    ['sftp://u@[::1]:2222', '::1'],
    ['sftp://a@b@host', 'host'],
  ])('remoteHost of %s is %s', (root, host) => {
    expect(remoteHost(root)).toBe(host);
  });

  it.each([
    ['/', ''],
    ['/home/user', 'user'],
    ['/home/user/', 'user'],
    ['notes.txt', 'notes.txt'],
    ['/home/user/x\\y.txt', 'x\\y.txt'],
    ['/home/user/x\\', 'x\\'],
    ['/home/user/\\', '\\'],
    ['sftp://u@[::1]:2222', '::1'],
    ['sftp://h/', 'h'],
    ['sftp://h/a/b', 'b'],
    ['sftp://h/a/b//', 'b'],
  ])('baseName of %s is %s', (location, name) => {
    expect(baseName(location)).toBe(name);
  });

  it.each([
    ['/', ''],
    ['/home', '/'],
    ['/home/user/', '/home'],
    ['notes.txt', ''],
    ['/home/user/x\\y.txt', '/home/user'],
    ['/home/user/x\\', '/home/user'],
    ['/x\\y', '/'],
    ['sftp://h', ''],
    ['sftp://h/', ''],
    ['sftp://h/a', 'sftp://h/'],
    ['sftp://u@h:22/a/b/', 'sftp://u@h:22/a'],
  ])('parentPath of %s is %s', (location, parent) => {
    expect(parentPath(location)).toBe(parent);
  });

  it('takes "\\" as a separator on Windows only', () => {
    const windows = separatorsOn(true);
    expect(baseNameWith('C:\\Users\\me\\', windows)).toBe('me');
    expect(parentPathWith('C:\\Users\\me\\', windows)).toBe('C:\\Users');
    expect(baseNameWith('C:\\Users\\me\\', separatorsOn(false))).toBe('C:\\Users\\me\\');
    expect(parentPathWith('C:\\Users\\me\\', separatorsOn(false))).toBe('');
  });
});
