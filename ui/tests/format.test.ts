import { describe, expect, it } from 'vitest';
import { formatCount, formatDate, formatSize } from '../src/shared/format';

describe('formatSize', () => {
  it.each([
    [0, '0 bytes'],
    [1, '1 byte'],
    [999, '999 bytes'],
    [1000, '1.0 KB'],
    [1500, '1.5 KB'],
    [9_949, '9.9 KB'],
    [12_000_000, '12 MB'],
    [999_999, '1000 KB'],
    [1_000_000, '1.0 MB'],
    [5_000_000_000_000, '5.0 TB'],
    [2e18, '2000 PB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatDate', () => {
  const now = new Date(2026, 5, 15, 14, 30).getTime();
  const midnight = new Date(2026, 5, 15, 0, 0).getTime();
  const day = 86_400_000;
  const time = (millis: number) => new Date(millis).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });

  it.each([
    ['midnight today', midnight, 'Today'],
    ['late tonight', midnight + day - 1, 'Today'],
    ['just before midnight', midnight - 1, 'Yesterday'],
    ['midnight yesterday', midnight - day, 'Yesterday'],
  ])('%s', (_, millis, word) => {
    expect(formatDate(millis, now)).toBe(`${word}, ${time(millis)}`);
  });

  it.each([
    ['before yesterday', midnight - day - 1],
    ['tomorrow', midnight + day],
    ['before 1970', -86_400_000 * 400],
  ])('%s gives the medium date', (_, millis) => {
    const text = formatDate(millis, now);
    expect(text).toBe(new Date(millis).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' }));
    expect(text).not.toMatch(/^(Today|Yesterday)/);
  });

  it('shows a dash for no date', () => {
    expect(formatDate(null, now)).toBe('—');
  });
});

describe('formatCount', () => {
  it.each([
    [1, 'item', undefined, '1 item'],
    [0, 'item', undefined, '0 items'],
    [2, 'folder', undefined, '2 folders'],
    [3, 'child', 'children', '3 children'],
  ])('%d %s', (count, word, plural, text) => {
    expect(formatCount(count, word, plural)).toBe(text);
  });

  it('groups digits as the locale does', () => {
    expect(formatCount(12345, 'file')).toBe(`${(12345).toLocaleString()} files`);
  });
});
