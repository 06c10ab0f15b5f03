// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endsLine, hasControl, TerminalHost } from '../../src/main/panels/terminal/terminal-host.svelte';
import type { EmulatorKit, TerminalBackend } from '../../src/main/panels/terminal/terminal-host.svelte';
import { selectionColor, terminalTheme } from '../../src/main/panels/terminal/theme';
import type { TermInfo, TermMessage } from '../../src/shared/types';

class FakeView {
  cols = 80;
  rows = 24;
  options: Record<string, unknown>;
  written: string[] = [];
  disposed = false;
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;
  #data: ((data: string) => void) | null = null;
  constructor(options: Record<string, unknown>) {
    this.options = { ...options };
  }
  loadAddon(): void {}
  open(parent: HTMLElement): void {
    parent.appendChild(document.createElement('textarea'));
  }
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.keyHandler = handler;
  }
  onData(listener: (data: string) => void): void {
    this.#data = listener;
  }
  onResize(): void {}
  type(data: string): void {
    this.#data?.(data);
  }
  write(data: string): void {
    this.written.push(data);
  }
  paste(): void {}
  getSelection(): string {
    return '';
  }
  focus(): void {}
  selectAll(): void {}
  clear(): void {}
  dispose(): void {
    this.disposed = true;
  }
}

class Backend implements TerminalBackend {
  calls: [string, ...unknown[]][] = [];
  onEvent: ((message: TermMessage) => void) | null = null;
  info: TermInfo = { cwd: '/home/u', idle: true };
  // While set, term_info answers wait for `answerInfo`.
  holdInfo = false;
  #held: (() => void)[] = [];
  nextId = 7;
  failOpen: unknown = null;

  async termOpen(cwd: string, cols: number, rows: number, onEvent: (message: TermMessage) => void): Promise<number> {
    this.calls.push(['term_open', cwd, cols, rows]);
    if (this.failOpen) throw this.failOpen;
    this.onEvent = onEvent;
    return this.nextId++;
  }
  // While set, term_write answers wait for `answerWrites`.
  holdWrites = false;
  #heldWrites: (() => void)[] = [];
  async termWrite(id: number, data: string) {
    this.calls.push(['term_write', id, data]);
    if (this.holdWrites) await new Promise<void>((resolve) => this.#heldWrites.push(resolve));
    return null;
  }
  answerWrites(): void {
    for (const resolve of this.#heldWrites.splice(0)) resolve();
  }
  async termCd(id: number, path: string) {
    this.calls.push(['term_cd', id, path]);
    return null;
  }
  async termResize(id: number, cols: number, rows: number) {
    this.calls.push(['term_resize', id, cols, rows]);
    return null;
  }
  async termInfo(id: number): Promise<TermInfo> {
    this.calls.push(['term_info', id]);
    if (this.holdInfo) await new Promise<void>((resolve) => this.#held.push(resolve));
    return { ...this.info };
  }
  answerInfo(): void {
    for (const resolve of this.#held.splice(0)) resolve();
  }
  sent(cmd: string): unknown[][] {
    return this.calls.filter((call) => call[0] === cmd).map((call) => call.slice(1));
  }
}

async function flush(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}

function setup(options: { home?: string; scheme?: { dark: boolean; changed?: () => void } } = {}) {
  const backend = new Backend();
  const views: FakeView[] = [];
  const kit: EmulatorKit = {
    createView: (opts) => {
      const view = new FakeView(opts as Record<string, unknown>);
      views.push(view);
      return view as never;
    },
    createFit: () => ({ fit: () => {} }),
  };
  const navigated: string[] = [];
  const state = { pane: '/home/u', exits: 0, typed: 0, navigations: 0 };
  const host = new TerminalHost({
    api: backend,
    load: async () => kit,
    home: () => options.home ?? '/home/u',
    activePath: () => state.pane,
    laterNavigation: () => {
      const mark = state.navigations;
      return {
        go: (path) => {
          if (mark !== state.navigations) return;
          state.navigations += 1;
          navigated.push(path);
          state.pane = path;
        },
      };
    },
    isToggleChord: (event) => event.key === 'F4',
    noteTextTyping: () => void (state.typed += 1),
    onExit: () => void (state.exits += 1),
    variable: (name) => ({ '--accent': '#2f6bff', '--mono': '' })[name] ?? '',
    dark: () => options.scheme?.dark ?? false,
    watchScheme: (changed) => {
      if (options.scheme) options.scheme.changed = changed;
    },
    mac: false,
    makeElement: () => document.createElement('div'),
  });
  document.body.appendChild(host.element);
  return { backend, host, views, navigated, state };
}

async function started(options: { home?: string; folder?: string } = {}) {
  const setupResult = setup(options);
  await setupResult.host.start(options.folder ?? '/home/u');
  return { ...setupResult, view: setupResult.views[0] };
}

describe('terminal rules', () => {
  it.each([
    ['ls', false],
    ['ls\r', true],
    ['\u0003', true],
    ['abc\u0015', true],
    ['\r\n', false],
    ['', false],
  ])('the chunk %j ends the line: %s', (chunk, ends) => {
    expect(endsLine(chunk)).toBe(ends);
  });

  it.each([
    ['/home/u/plain', false],
    ['/home/u/a\u0015b\rc', true],
    ['/tmp/\u007f', true],
    ['/tmp/\u0085', true],
    ['/tmp/é ü', false],
  ])('%j holds a control character: %s', (path, control) => {
    expect(hasControl(path)).toBe(control);
  });

  it.each([
    ['#2f6bff', '#2f6bff59'],
    ['#2F6BFF', '#2F6BFF59'],
    ['#fff', 'rgba(47, 107, 255, 0.35)'],
    ['rgb(1, 2, 3)', 'rgba(47, 107, 255, 0.35)'],
  ])('the accent %s gives the selection %s', (accent, selection) => {
    expect(selectionColor(accent)).toBe(selection);
  });

  it('takes the page’s colours with their fallbacks', () => {
    expect(terminalTheme(() => '', true)).toMatchObject({
      background: '#1b1c20',
      foreground: '#e9eaee',
      cursor: '#2f6bff',
      cursorAccent: '#ffffff',
      red: '#ff6b6b',
    });
    const vars: Record<string, string> = { '--bg': '#fff', '--text': '#111', '--accent': '#4a7dff' };
    expect(terminalTheme((name) => vars[name] ?? '', false)).toMatchObject({
      background: '#fff',
      foreground: '#111',
      cursor: '#4a7dff',
      cursorAccent: '#fff',
      selectionBackground: '#4a7dff59',
      red: '#c4282d',
    });
  });
});

describe('terminal host', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('starts once with the view’s settings, and in home for a server folder', async () => {
    const { backend, host, views } = setup({ home: '/home/u' });
    await Promise.all([host.start('sftp://u@h/srv'), host.start('/elsewhere')]);
    expect(backend.sent('term_open')).toEqual([['/home/u', 80, 24]]);
    expect(views).toHaveLength(1);
    expect(views[0].options).toMatchObject({
      fontFamily: 'monospace',
      fontSize: 12,
      lineHeight: 1.15,
      cursorBlink: true,
      scrollback: 10000,
      drawBoldTextInBrightColors: true,
      macOptionClickForcesSelection: false,
    });
    expect(host.running).toBe(true);
    expect(host.followed).toBe('/home/u');
    // The panel's chord passes through; other keys go to the shell.
    expect(views[0].keyHandler?.({ key: 'F4' } as KeyboardEvent)).toBe(false);
    expect(views[0].keyHandler?.({ key: 'a' } as KeyboardEvent)).toBe(true);
  });

  it('re-applies the palette when the colour scheme changes', async () => {
    const scheme: { dark: boolean; changed?: () => void } = { dark: false };
    const { host, views } = setup({ scheme });
    await host.start('/home/u');
    expect(views[0].options.theme).toMatchObject({ red: '#c4282d' });
    scheme.dark = true;
    scheme.changed?.();
    expect(views[0].options.theme).toMatchObject({ red: '#ff6b6b', background: '#1b1c20' });
  });

  it('clears itself after a failed start so that the next start tries again', async () => {
    const { backend, host, views } = setup();
    backend.failOpen = { code: 'other', message: 'no shell' };
    await expect(host.start('/home/u')).rejects.toEqual({ code: 'other', message: 'no shell' });
    expect(host.running).toBe(false);
    expect(views[0].disposed).toBe(true);
    expect(host.element.childElementCount).toBe(0);
    backend.failOpen = null;
    await host.start('/home/u');
    expect(host.running).toBe(true);
    expect(views).toHaveLength(2);
  });

  it('tracks the unfinished line and sends input with term_write', async () => {
    const { backend, host, view } = await started();
    view.type('ls');
    await host.follow('/tmp');
    expect(backend.sent('term_info')).toEqual([]);
    view.type('\r');
    await host.follow('/tmp');
    expect(backend.sent('term_write')).toEqual([
      [7, 'ls'],
      [7, '\r'],
    ]);
    expect(backend.sent('term_cd')).toEqual([[7, '/tmp']]);
  });

  it('sends keys typed during a write after it, in order and joined', async () => {
    const { backend, view } = await started();
    backend.holdWrites = true;
    view.type('e');
    view.type('c');
    view.type('ho\r');
    expect(backend.sent('term_write')).toEqual([[7, 'e']]);
    backend.answerWrites();
    await flush();
    expect(backend.sent('term_write')).toEqual([
      [7, 'e'],
      [7, 'cho\r'],
    ]);
  });

  it('gives a new session its own writes when the old one ended with a write in flight', async () => {
    const { backend, host, view, views } = await started();
    backend.holdWrites = true;
    view.type('x');
    backend.onEvent?.({ kind: 'exit', code: 0 });
    await host.start('/home/u');
    views[1].type('y');
    expect(backend.sent('term_write')).toEqual([
      [7, 'x'],
      [8, 'y'],
    ]);
    backend.answerWrites();
    await flush();
    expect(backend.sent('term_write')).toHaveLength(2);
  });

  it.each([
    ['a busy shell', { cwd: '/home/u', idle: false }, '/tmp'],
    ['an unknown idle state', { cwd: '/home/u', idle: null }, '/tmp'],
  ])('does not follow into %s', async (_, info, folder) => {
    const { backend, host } = await started();
    backend.info = info;
    await host.follow(folder);
    expect(backend.sent('term_cd')).toEqual([]);
    // The skipped folder is not taken as followed: the next change is tried again.
    backend.info = { cwd: '/home/u', idle: true };
    await host.follow(folder);
    expect(backend.sent('term_cd')).toEqual([[7, folder]]);
  });

  it.each([
    ['a server folder', 'sftp://u@h/srv'],
    ['a folder with control characters', '/tmp/a\u0015rm -rf ~\r'],
    ['the followed folder', '/home/u'],
    ['an empty folder', ''],
  ])('does not follow %s', async (_, folder) => {
    const { backend, host } = await started();
    await host.follow(folder);
    expect(backend.sent('term_info')).toEqual([]);
    expect(backend.sent('term_cd')).toEqual([]);
  });

  it('drops a follow when typing began or the session ended while term_info was asked', async () => {
    const { backend, host, view } = await started();
    backend.holdInfo = true;
    const typing = host.follow('/tmp');
    view.type('l');
    backend.answerInfo();
    await typing;
    expect(backend.sent('term_cd')).toEqual([]);

    view.type('\r');
    const ending = host.follow('/var');
    backend.onEvent?.({ kind: 'exit', code: 0 });
    backend.answerInfo();
    await ending;
    expect(backend.sent('term_cd')).toEqual([]);
  });

  it('sends no term_cd when the shell already sits in the folder', async () => {
    const { backend, host } = await started();
    backend.info = { cwd: '/tmp', idle: true };
    await host.follow('/tmp');
    expect(backend.sent('term_cd')).toEqual([]);
    expect(host.followed).toBe('/tmp');
  });

  it('moves the pane after output pauses, recording only on the first check', async () => {
    const { backend, view, navigated, host } = await started();
    backend.onEvent?.({ kind: 'output', data: 'u@h:~$ ' });
    expect(view.written).toEqual(['u@h:~$ ']);
    await vi.advanceTimersByTimeAsync(250);
    expect(backend.sent('term_info')).toHaveLength(1);
    expect(navigated).toEqual([]);

    backend.info = { cwd: '/tmp', idle: true };
    backend.onEvent?.({ kind: 'output', data: 'cd /tmp\r\n' });
    await vi.advanceTimersByTimeAsync(200);
    backend.onEvent?.({ kind: 'output', data: 'u@h:/tmp$ ' });
    await vi.advanceTimersByTimeAsync(249);
    expect(navigated).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(navigated).toEqual(['/tmp']);
    // The pane's move is not sent back.
    await host.follow('/tmp');
    expect(backend.sent('term_cd')).toEqual([]);
  });

  it('leaves the pane where the user took it while the shell was asked where it is', async () => {
    const { backend, navigated, state } = await started();
    backend.onEvent?.({ kind: 'output', data: '$ ' });
    await vi.advanceTimersByTimeAsync(250);
    backend.info = { cwd: '/tmp', idle: true };
    backend.holdInfo = true;
    backend.onEvent?.({ kind: 'output', data: 'cd /tmp\r\n$ ' });
    await vi.advanceTimersByTimeAsync(250);
    expect(backend.sent('term_info')).toHaveLength(2);
    // The user clicks Home before the answer is in.
    state.navigations += 1;
    state.pane = '/home/u';
    backend.answerInfo();
    await flush();
    expect(navigated).toEqual([]);
    expect(state.pane).toBe('/home/u');
  });

  it('does not take the shell reaching the pane’s folder for a move of its own', async () => {
    const { backend, host, view, navigated, state } = await started();
    backend.onEvent?.({ kind: 'output', data: '$ ' });
    await vi.advanceTimersByTimeAsync(250);
    state.pane = '/srv/one';
    await host.follow('/srv/one');
    expect(backend.sent('term_cd')).toEqual([[7, '/srv/one']]);
    // The pane moves on while a half-typed line keeps the shell; the pause after the cd's output
    // finds the shell where the pane sent it.
    backend.info = { cwd: '/srv/one', idle: true };
    backend.onEvent?.({ kind: 'output', data: '/srv/one$ ' });
    view.type('ls');
    state.pane = '/srv/two';
    await host.follow('/srv/two');
    await vi.advanceTimersByTimeAsync(250);
    expect(navigated).toEqual([]);
    // A move of the shell's own afterwards still moves the pane.
    backend.info = { cwd: '/tmp', idle: true };
    backend.onEvent?.({ kind: 'output', data: '/tmp$ ' });
    await vi.advanceTimersByTimeAsync(250);
    expect(navigated).toEqual(['/tmp']);
  });

  it('does not move the pane for a busy shell or one without a folder', async () => {
    const { backend, navigated } = await started();
    backend.onEvent?.({ kind: 'output', data: '$ ' });
    await vi.advanceTimersByTimeAsync(250);
    for (const info of [
      { cwd: '/tmp', idle: false },
      { cwd: null, idle: true },
    ]) {
      backend.info = info;
      backend.onEvent?.({ kind: 'output', data: 'x' });
      await vi.advanceTimersByTimeAsync(250);
    }
    expect(navigated).toEqual([]);
  });

  it('ends the session on exit and starts a fresh one afterwards', async () => {
    const { backend, host, view, state, views } = await started();
    const input = host.element.querySelector('textarea')!;
    input.focus();
    backend.onEvent?.({ kind: 'output', data: 'bye' });
    backend.onEvent?.({ kind: 'exit', code: 0 });
    expect(state.exits).toBe(1);
    expect(view.disposed).toBe(true);
    expect(host.running).toBe(false);
    expect(host.followed).toBeNull();
    expect(host.element.childElementCount).toBe(0);
    expect(document.activeElement).toBe(document.body);
    // The pending reverse sync of the ended session never asks.
    await vi.advanceTimersByTimeAsync(300);
    expect(backend.sent('term_info')).toEqual([]);
    expect(await host.cwd()).toBeNull();
    await host.start('/home/u');
    expect(views).toHaveLength(2);
    expect(backend.sent('term_open')).toHaveLength(2);
  });

  it('goes to the pane’s folder on request, even with a half-typed line, but never with control characters', async () => {
    const { backend, host, view } = await started();
    view.type('vim');
    host.goTo('/srv/www');
    host.goTo('/srv/a\rb');
    host.goTo('sftp://h/x');
    expect(backend.sent('term_cd')).toEqual([[7, '/srv/www']]);
    // The request cleared the half-typed line's flag: the next pane change is followed.
    await host.follow('/opt');
    expect(backend.sent('term_cd')).toEqual([
      [7, '/srv/www'],
      [7, '/opt'],
    ]);
  });

  it('counts every key pressed in the view as typing', async () => {
    const { host, state } = await started();
    host.element.querySelector('textarea')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    expect(state.typed).toBe(1);
  });
});
