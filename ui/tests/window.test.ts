import { describe, expect, it } from 'vitest';
import { rootClasses, rootFor, rootForPage, settingsTabFrom } from '../src/shared/window';

describe('rootFor', () => {
  it.each([
    ['settings', 'settings'],
    ['main', 'main'],
    [undefined, 'main'],
    ['Settings', 'main'],
  ] as const)('%s shows the %s root', (label, root) => {
    expect(rootFor(label)).toBe(root);
  });
});

describe('rootForPage', () => {
  it.each([
    ['the shell names the settings window', true, 'settings', '', 'settings'],
    ['the shell ignores the fragment', true, 'main', '#settings/keyboard', 'main'],
    ['browser mode reads the fragment', false, undefined, '#settings/updates', 'settings'],
    ['browser mode without a fragment', false, undefined, '', 'main'],
  ] as const)('%s', (_, hasShell, windowLabel, hash, root) => {
    expect(rootForPage({ hasShell, windowLabel, hash })).toBe(root);
  });

  it('starts the settings on the named tab or on general', () => {
    expect(settingsTabFrom('#settings/keyboard')).toBe('keyboard');
    expect(settingsTabFrom('#settings')).toBe('general');
    expect(settingsTabFrom('')).toBe('general');
  });

  it('marks the page vibrant only in the main window of the macOS shell', () => {
    expect(rootClasses(false, true, 'main')).toEqual({ mac: false, vibrant: false });
    expect(rootClasses(true, true, 'main')).toEqual({ mac: true, vibrant: true });
    expect(rootClasses(true, true, 'settings')).toEqual({ mac: true, vibrant: false });
    expect(rootClasses(true, false, 'main')).toEqual({ mac: true, vibrant: false });
  });
});
