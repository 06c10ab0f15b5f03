import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UpdaterStore, percentOf } from '../../src/shared/updater.svelte';
import type { DownloadEvent, Update, UpdaterShell, UpdaterStatus } from '../../src/shared/updater.svelte';
import { updaterShell } from '../../src/shared/updater-shell';
import { downloadNotice } from '../../src/main/stores/updater-notice';
import { FakeBridge } from '../support/fake-bridge';

const hour = 3_600_000;
const day = 24 * hour;

interface Said {
  kind: 'message' | 'ask';
  title: string;
  text: string;
}

// A shell whose answers the test sets; every dialog is recorded.
class FakeShell implements UpdaterShell {
  said: Said[] = [];
  checks = 0;
  restarts = 0;
  answer: () => Promise<Update | null> = async () => null;
  install: (onEvent: (event: DownloadEvent) => void) => Promise<void> = async () => {};
  choice = false;
  versionAnswer: () => Promise<string> = async () => '0.1.1';

  version(): Promise<string> {
    return this.versionAnswer();
  }
  check(): Promise<Update | null> {
    this.checks += 1;
    return this.answer();
  }
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    return this.install(onEvent);
  }
  async restart(): Promise<void> {
    this.restarts += 1;
  }
  async message(title: string, text: string): Promise<void> {
    this.said.push({ kind: 'message', title, text });
  }
  async ask(title: string, text: string): Promise<boolean> {
    this.said.push({ kind: 'ask', title, text });
    return this.choice;
  }
}

class FakePrefs {
  checkUpdates = true;
  lastUpdateCheck = 0;
  writes: number[] = [];
  update(patch: { lastUpdateCheck: number }): void {
    this.lastUpdateCheck = patch.lastUpdateCheck;
    this.writes.push(patch.lastUpdateCheck);
  }
}

const newer: Update = { version: '0.1.2', currentVersion: '0.1.1', date: '2026-12-01', body: '  Faster lists.\n' };

function setup() {
  const shell = new FakeShell();
  const prefs = new FakePrefs();
  const store = new UpdaterStore({ shell, prefs });
  return { shell, prefs, store };
}

describe('UpdaterStore checks', () => {
  it('reports up to date and failures only for a manual check', async () => {
    const { shell, prefs, store } = setup();
    await store.init();
    await store.check(false);
    expect(shell.said).toEqual([]);
    await store.check(true);
    expect(shell.said).toEqual([{ kind: 'message', title: 'Korvel is up to date.', text: 'Version 0.1.1 is the newest one.' }]);
    expect(prefs.writes).toHaveLength(2);

    shell.said = [];
    shell.answer = () => Promise.reject({ code: 'other', message: 'HTTP 500' });
    await store.check(false);
    expect(shell.said).toEqual([]);
    await store.check(true);
    expect(shell.said).toEqual([{ kind: 'message', title: 'Korvel couldn’t check for updates.', text: 'HTTP 500' }]);
    // A failed check never counts as the day's check.
    expect(prefs.writes).toHaveLength(2);
    expect(store.status).toEqual({ kind: 'idle' });
  });

  it('shows a plain refusal text as the failure message', async () => {
    const { shell, store } = setup();
    shell.answer = () => Promise.reject('Command plugin:updater|check not allowed by ACL');
    await store.check(true);
    expect(shell.said[0].text).toBe('Command plugin:updater|check not allowed by ACL');
  });

  it('asks about an update for quiet checks too, with and without notes', async () => {
    const { shell, store } = setup();
    shell.answer = async () => newer;
    await store.check(false);
    expect(shell.said).toEqual([
      {
        kind: 'ask',
        title: 'Korvel 0.1.2 is available',
        text: 'Faster lists.\n\nYou have version 0.1.1. Korvel restarts to finish.',
      },
    ]);
    shell.said = [];
    shell.answer = async () => ({ ...newer, body: ' \n ' });
    await store.check(true);
    expect(shell.said[0].text).toBe('You have version 0.1.1. Korvel restarts to finish.');
    // Later ends the check.
    expect(store.status).toEqual({ kind: 'idle' });
    expect(shell.restarts).toBe(0);
  });

  it('ignores a check while one runs', async () => {
    const { shell, store } = setup();
    let finish: (update: Update | null) => void = () => {};
    shell.answer = () => new Promise((resolve) => (finish = resolve));
    const first = store.check(false);
    expect(store.status).toEqual({ kind: 'checking' });
    await store.check(true);
    expect(shell.checks).toBe(1);
    finish(null);
    await first;
    expect(shell.said).toEqual([]);
  });

  it('leaves the version empty when it cannot be read', async () => {
    const { shell, store } = setup();
    shell.versionAnswer = () => Promise.reject('no version');
    await store.init();
    expect(store.version).toBe('');
  });
});

describe('UpdaterStore schedule', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-19T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('looks after 5 s and then hourly, checking only once a day has passed', async () => {
    const { shell, prefs, store } = setup();
    prefs.lastUpdateCheck = Date.now() - 23 * hour;
    const stop = store.schedule();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(hour - 5_000);
    // The first hourly look comes 23 h + 1 h after the last check: due now.
    expect(shell.checks).toBe(1);
    expect(prefs.lastUpdateCheck).toBe(Date.now());
    await vi.advanceTimersByTimeAsync(5 * hour);
    expect(shell.checks).toBe(1);
    stop();
    await vi.advanceTimersByTimeAsync(2 * day);
    expect(shell.checks).toBe(1);
  });

  it('checks at the first look when never checked, and never while checks are off', async () => {
    const { shell, prefs, store } = setup();
    const stop = store.schedule();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(shell.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.checks).toBe(1);
    stop();

    const off = setup();
    off.prefs.checkUpdates = false;
    const stopOff = off.store.schedule();
    await vi.advanceTimersByTimeAsync(3 * day);
    expect(off.shell.checks).toBe(0);
    stopOff();
    expect(prefs.writes).toHaveLength(1);
  });

  it('looks again the next hour after a failed quiet check', async () => {
    const { shell, store } = setup();
    shell.answer = () => Promise.reject({ message: 'offline' });
    const stop = store.schedule();
    await vi.advanceTimersByTimeAsync(hour);
    expect(shell.checks).toBe(2);
    expect(shell.said).toEqual([]);
    stop();
  });
});

describe('UpdaterStore installing', () => {
  it.each([
    [5, 0, null],
    [0, 10, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 3, 100],
  ])('gives %i of %i bytes as percent %s', (received, total, percent) => {
    expect(percentOf(received, total)).toBe(percent);
  });

  it('replaces the status only when the percent changes, then restarts', async () => {
    const { shell, store } = setup();
    shell.answer = async () => newer;
    shell.choice = true;
    const seen: UpdaterStatus[] = [];
    shell.install = async (onEvent) => {
      seen.push(store.status);
      onEvent({ event: 'Started', data: { contentLength: 1000 } });
      for (const chunk of [1, 1, 3, 500, 400, 95]) {
        onEvent({ event: 'Progress', data: { chunkLength: chunk } });
        if (seen.at(-1) !== store.status) seen.push(store.status);
      }
      onEvent({ event: 'Finished' });
    };
    await store.check(false);
    expect(seen).toEqual([
      { kind: 'downloading', version: '0.1.2', percent: null },
      { kind: 'downloading', version: '0.1.2', percent: 0 },
      { kind: 'downloading', version: '0.1.2', percent: 1 },
      { kind: 'downloading', version: '0.1.2', percent: 51 },
      { kind: 'downloading', version: '0.1.2', percent: 91 },
      { kind: 'downloading', version: '0.1.2', percent: 100 },
    ]);
    expect(shell.restarts).toBe(1);
  });

  it('keeps the percent null when no size is reported', async () => {
    const { shell, store } = setup();
    shell.answer = async () => newer;
    shell.choice = true;
    const percents: (number | null)[] = [];
    shell.install = async (onEvent) => {
      onEvent({ event: 'Started', data: { contentLength: null } });
      for (let index = 0; index < 3; index += 1) {
        onEvent({ event: 'Progress', data: { chunkLength: 4096 } });
        const status = store.status;
        if (status.kind === 'downloading') percents.push(status.percent);
      }
    };
    await store.check(true);
    expect(percents).toEqual([null, null, null]);
  });

  it('goes back to idle and tells the failure when installing fails', async () => {
    const { shell, store } = setup();
    shell.answer = async () => newer;
    shell.choice = true;
    shell.install = () => Promise.reject('The signature does not match.');
    await store.check(false);
    expect(store.status).toEqual({ kind: 'idle' });
    expect(shell.said.at(-1)).toEqual({
      kind: 'message',
      title: 'The update couldn’t be installed.',
      text: 'The signature does not match.',
    });
    expect(shell.restarts).toBe(0);
  });
});

describe('updaterShell', () => {
  it('passes a channel to download_and_install, closes it after, and asks with our buttons', async () => {
    const bridge = new FakeBridge();
    const events: DownloadEvent[] = [];
    bridge.on('plugin:updater|download_and_install', (args) => {
      const channel = (args?.onEvent as { toJSON(): { __channel: number } }).toJSON().__channel;
      bridge.channels.get(channel)?.({ event: 'Progress', data: { chunkLength: 7 } });
      return null;
    });
    bridge.on('plugin:dialog|message', () => true);
    const shell = updaterShell(bridge, null);
    await shell.downloadAndInstall((event) => events.push(event));
    expect(events).toEqual([{ event: 'Progress', data: { chunkLength: 7 } }]);
    expect(bridge.closed).toEqual([1]);
    await expect(shell.ask('Korvel 0.1.2 is available', 'notes')).resolves.toBe(true);
    expect(bridge.calls.at(-1)?.args).toMatchObject({ okLabel: 'Install and Relaunch', cancelLabel: 'Later' });
  });

  it('uses alert and confirm with the title, an empty line and the text in a plain browser', async () => {
    const shown: string[] = [];
    const shell = updaterShell(new FakeBridge(), {
      alert: (text) => void shown.push(text),
      confirm: (text) => shown.push(text) === 2,
    });
    await shell.message('Korvel is up to date.', 'Version 0.1.1 is the newest one.');
    await expect(shell.ask('Korvel 0.1.2 is available', 'You have version 0.1.1.')).resolves.toBe(true);
    expect(shown).toEqual([
      'Korvel is up to date.\n\nVersion 0.1.1 is the newest one.',
      'Korvel 0.1.2 is available\n\nYou have version 0.1.1.',
    ]);
  });
});

describe('downloadNotice', () => {
  it('toasts once for each new version', () => {
    const toasts: string[] = [];
    const notice = downloadNotice((message) => toasts.push(message));
    notice({ kind: 'checking' });
    notice({ kind: 'downloading', version: '0.1.2', percent: null });
    notice({ kind: 'downloading', version: '0.1.2', percent: 40 });
    notice({ kind: 'idle' });
    notice({ kind: 'downloading', version: '0.1.2', percent: null });
    notice({ kind: 'downloading', version: '0.1.3', percent: null });
    expect(toasts).toEqual([
      'Downloading Korvel 0.1.2… Korvel restarts when it’s ready.',
      'Downloading Korvel 0.1.3… Korvel restarts when it’s ready.',
    ]);
  });
});
