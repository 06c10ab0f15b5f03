import { describe, expect, it } from 'vitest';
import { renameSelectionEnd } from '../../src/main/views/rename-selection';
import {
  acceptedText,
  expandHome,
  isServerText,
  leadingCrumbsToHide,
  suggestionQuery,
  suggestionsFrom,
  tabCompletion,
} from '../../src/main/views/path-bar';
import { separatorsOn } from '../../src/shared/platform';
import type { Entry } from '../../src/shared/types';

const folder = (name: string): Entry => ({
  name,
  path: `/h/${name}`,
  kind: 'dir',
  size: 0,
  modified: null,
  created: null,
  hidden: name.startsWith('.'),
  symlink: false,
  readonly: false,
  extension: '',
});

describe('path bar text', () => {
  it('expands a leading ~ only', () => {
    expect(expandHome('~/Doc', '/home/u')).toBe('/home/u/Doc');
    expect(expandHome('~', '/home/u')).toBe('/home/u');
    expect(expandHome('~x/Doc', '/home/u')).toBe('~x/Doc');
  });

  it('asks for the folder before the last slash with hidden items for a dot prefix', () => {
    expect(suggestionQuery('Documents')).toBeNull();
    expect(suggestionQuery('/Ut')).toEqual({ folder: '/', prefix: 'ut', hidden: false });
    expect(suggestionQuery('/home/u/.c')).toEqual({ folder: '/home/u', prefix: '.c', hidden: true });
  });

  it('suggests at most 8 matching names, hidden ones only when asked', () => {
    const entries = ['.config', 'Desktop', 'Documents', ...Array.from({ length: 12 }, (_, i) => `d${i}`)].map(folder);
    const query = suggestionQuery('/h/d')!;
    const names = suggestionsFrom(entries, query).map((entry) => entry.name);
    expect(names).toHaveLength(8);
    expect(names.slice(0, 2)).toEqual(['Desktop', 'Documents']);
    expect(suggestionsFrom(entries, suggestionQuery('/h/.')!).map((entry) => entry.name)).toEqual(['.config']);
  });

  it('completes by the shared prefix, or the one or highlighted suggestion', () => {
    expect(tabCompletion('/Applications/Ut', ['Utilities', 'Utility Apps'], -1)).toBe('/Applications/Utilit');
    expect(tabCompletion('/Applications/ut', ['Utilities', 'utility Apps'], -1)).toBe('/Applications/Utilit');
    expect(tabCompletion('/A/Utilit', ['Utilities', 'Utility Apps'], -1)).toBeNull();
    expect(tabCompletion('/A/Ut', ['Utilities', 'Utility Apps'], 1)).toBe('/A/Utility Apps/');
    expect(tabCompletion('/A/Ut', ['Utilities'], -1)).toBe('/A/Utilities/');
    expect(tabCompletion('/A/Ut', [], -1)).toBeNull();
  });

  it('accepts trimmed text without trailing separators', () => {
    expect(acceptedText('/')).toBe('/');
    expect(acceptedText('  /tmp///  ')).toBe('/tmp');
    expect(acceptedText('   ')).toBe('');
    // "\\" is a character of names here, also at their end.
    expect(acceptedText('/tmp/x\\ ')).toBe('/tmp/x\\');
    expect(acceptedText('/tmp/x\\/')).toBe('/tmp/x\\');
    expect(acceptedText('C:\\Users\\', separatorsOn(true))).toBe('C:\\Users');
  });

  it('recognises server addresses', () => {
    expect(isServerText('sftp://host/x', false)).toBe(true);
    expect(isServerText('SMB://host/x', false)).toBe(true);
    expect(isServerText('/tmp', false)).toBe(false);
    expect(isServerText('/tmp', true)).toBe(true);
  });
});

describe('inline rename selection', () => {
  it.each([
    ['archive.tar.gz', 'file', 'archive.tar'.length],
    ['.profile', 'file', '.profile'.length],
    ['my.folder', 'dir', 'my.folder'.length],
    ['Mail.app', 'package', 'Mail'.length],
  ] as const)('%s selects %i characters', (name, kind, end) => {
    expect(renameSelectionEnd({ name, kind })).toBe(end);
  });

  it.each([
    ['all fit', [40, 50, 60], 150, 0],
    ['the first gives way', [40, 50, 60], 149, 1],
    ['all but the current folder give way', [40, 50, 60], 70, 2],
    ['the current folder stays when it alone is too wide', [40, 50, 200], 100, 2],
    ['a layout unit of rounding is no reason', [40.4, 50.3, 60], 150.7 - 1 / 64, 0],
    ['half a pixel over would cut the name: the first gives way', [40.4, 50.3, 60], 150.2, 1],
    ['a single crumb', [300], 100, 0],
  ])('hides leading crumbs until the rest fits: %s', (_label, widths, room, hidden) => {
    expect(leadingCrumbsToHide(widths, room)).toBe(hidden);
  });
});
