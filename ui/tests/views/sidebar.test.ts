import { describe, expect, it } from 'vitest';
import { favoriteGlyph, insertionIndex, serverGlyph, usedPercent } from '../../src/main/sidebar/glyphs';
import type { Volume } from '../../src/shared/types';

const volume = (total: number | null, available: number | null): Volume => ({ name: 'v', path: '/v', total, available, removable: false, ejectable: false });

describe('sidebar', () => {
  it.each([
    [100, 25, 75],
    [3, 1, 67],
    [0, 0, 0],
    [10, 10, 0],
    // A share whose server did not say: no meter, not an empty one.
    [null, null, null],
  ])('a volume of %s bytes with %s free is %s %% used', (total, available, percent) => {
    expect(usedPercent(volume(total, available))).toBe(percent);
  });

  it('places a moved favorite before the first row whose middle is below the pointer', () => {
    const middles = [14, 42, 70];
    expect([insertionIndex(middles, 0), insertionIndex(middles, 50), insertionIndex(middles, 90)]).toEqual([0, 2, 3]);
  });

  it('picks glyphs by place, location and scheme', () => {
    const row = (place: string | null, path: string, dir: boolean) => ({ key: 'k', name: 'n', place, path, dir });
    expect(favoriteGlyph(row('downloads', '/h/Downloads', true))).toBe('downloads');
    expect(favoriteGlyph(row(null, 'sftp://h/x', true))).toBe('server');
    expect(favoriteGlyph(row(null, '/h/a.txt', false))).toBe('page');
    expect([serverGlyph('sftp://h'), serverGlyph('https://h'), serverGlyph('smb://h')]).toEqual(['server', 'globe', 'network']);
  });
});
