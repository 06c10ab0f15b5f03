// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

afterEach(() => vi.useRealTimers());

function currentTab(target: HTMLElement): string | null | undefined {
  return target.querySelector('[data-settings-tab]')?.getAttribute('data-settings-tab');
}

describe('SettingsWindow', () => {
  it('opens on the address’s tab, follows "settings-tab" and the fragment, and never schedules checks', async () => {
    vi.useFakeTimers();
    location.hash = '#settings/updates';
    const { default: SettingsWindow } = await import('../../src/settings/SettingsWindow.svelte');
    const { updater } = await import('../../src/shared/updater-window');
    const { bridge } = await import('../../src/shared/services');
    const check = vi.spyOn(updater, 'check');
    const target = document.body.appendChild(document.createElement('div'));
    const component = mount(SettingsWindow, { target });
    try {
      flushSync();
      expect(currentTab(target)).toBe('updates');
      expect(target.textContent).toContain('Not checked yet.');

      await bridge.emit('settings-tab', 'keyboard');
      flushSync();
      expect(currentTab(target)).toBe('keyboard');
      await bridge.emit('settings-tab', 'bogus');
      location.hash = '#settings/nothing';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
      flushSync();
      expect(currentTab(target)).toBe('keyboard');
      location.hash = '#settings/general';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
      flushSync();
      expect(currentTab(target)).toBe('general');

      await vi.advanceTimersByTimeAsync(2 * 86_400_000);
      expect(check).not.toHaveBeenCalled();
    } finally {
      unmount(component);
    }
  });
});
