// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridgeObject } from '../src/shared/bridge';

async function loadServices() {
  vi.resetModules();
  return import('../src/shared/services');
}

beforeEach(() => {
  localStorage.clear();
  delete window.__KORVEL__;
  delete window.__KORVEL_MOCK__;
});

afterEach(() => vi.restoreAllMocks());

describe('services in browser mode', () => {
  it('answers from the simulated back end and opens settings in a browser window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const services = await loadServices();
    await expect(services.api.homeDir()).resolves.toBe('/home/user');
    await services.showSettings('keyboard');
    await services.showSettings();
    expect(open.mock.calls).toEqual([
      ['/#settings/keyboard', 'korvel-settings', 'width=720,height=560'],
      ['/#settings', 'korvel-settings', 'width=720,height=560'],
    ]);
  });

  it('starts the main window on the simulated home folder', async () => {
    vi.resetModules();
    const { app } = await import('../src/main/stores/main-window');
    await app.init();
    expect(app.home).toBe('/home/user');
    expect([app.left.listing?.path, app.right.listing?.path]).toEqual(['/home/user', '/home/user']);
    await vi.waitFor(() => expect(app.sidebarFavorites.map((row) => row.place)).toContain('documents'));
    await app.active.open(app.active.visible.find((entry) => entry.name === 'Documents'));
    expect(app.active.visible.map((entry) => entry.name)).toEqual(['report 2.pdf', 'report 10.pdf']);
    app.dispose();
  });

  it('uses the simulated back end when the mock flag is set, even with a bridge present', async () => {
    const invoke = vi.fn();
    window.__KORVEL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
    window.__KORVEL_MOCK__ = true;
    const services = await loadServices();
    await services.api.homeDir();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('services inside the shell', () => {
  function shell(): ShellBridgeObject & { invoke: ReturnType<typeof vi.fn> } {
    return {
      windowLabel: 'main',
      invoke: vi.fn(async () => null),
      listen: vi.fn(async () => async () => {}),
      emit: vi.fn(async () => null),
    };
  }

  it('asks the shell to open the settings window on a tab or on none', async () => {
    const bridge = shell();
    window.__KORVEL__ = bridge;
    const services = await loadServices();
    await services.showSettings('updates');
    await services.showSettings();
    expect(bridge.invoke.mock.calls).toEqual([
      ['open_settings', { tab: 'updates' }],
      ['open_settings', { tab: null }],
    ]);
  });

  it('lets a refused open_settings reach the caller', async () => {
    const bridge = shell();
    bridge.invoke.mockRejectedValue({ code: 'other', message: 'No window' });
    window.__KORVEL__ = bridge;
    const services = await loadServices();
    await expect(services.showSettings()).rejects.toEqual({ code: 'other', message: 'No window' });
  });

  it('tells the other windows about a preference change and listens for theirs', async () => {
    const bridge = shell();
    window.__KORVEL__ = bridge;
    const services = await loadServices();
    services.prefs.update({ confirmTrash: false });
    expect(bridge.emit).toHaveBeenCalledWith('prefs-changed', undefined);
    expect(bridge.listen).toHaveBeenCalledWith('prefs-changed', expect.any(Function));
    expect(JSON.parse(localStorage.getItem('korvel.prefs.v1') ?? '{}').confirmTrash).toBe(false);
  });
});
