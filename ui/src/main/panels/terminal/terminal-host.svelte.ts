import type { ITerminalOptions, ITheme } from '@xterm/xterm';
import type { TermInfo, TermMessage } from '../../../shared/types';
import { monoFont, terminalTheme } from './theme';
import type { ThemeVariable } from './theme';

// The parts of the emulator and its fit addon the host uses.
export interface EmulatorView {
  readonly cols: number;
  readonly rows: number;
  options: { theme?: ITheme };
  open(parent: HTMLElement): void;
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void;
  onData(listener: (data: string) => void): unknown;
  onResize(listener: (size: { cols: number; rows: number }) => void): unknown;
  write(data: string): void;
  paste(data: string): void;
  getSelection(): string;
  focus(): void;
  selectAll(): void;
  clear(): void;
  dispose(): void;
}

export interface EmulatorKit {
  createView(options: ITerminalOptions): EmulatorView & { loadAddon(addon: never): void };
  createFit(): { fit(): void };
}

export interface TerminalBackend {
  termOpen(cwd: string, cols: number, rows: number, onEvent: (message: TermMessage) => void): Promise<number>;
  termWrite(id: number, data: string): Promise<unknown>;
  termCd(id: number, path: string): Promise<unknown>;
  termResize(id: number, cols: number, rows: number): Promise<unknown>;
  termInfo(id: number): Promise<TermInfo>;
}

export interface TerminalHostDeps {
  api: TerminalBackend;
  load: () => Promise<EmulatorKit>;
  home: () => string;
  activePath: () => string;
  // Taken before the shell is asked where it is: the active pane moves there only if the user has
  // not moved it (nor made the other pane active) meanwhile.
  laterNavigation: () => { go(path: string): unknown };
  isToggleChord: (event: KeyboardEvent) => boolean;
  noteTextTyping: () => void;
  // The shell exited: the panel hides.
  onExit: () => void;
  variable: ThemeVariable;
  dark: () => boolean;
  // Calls back when the colour scheme changes.
  watchScheme: (changed: () => void) => void;
  mac: boolean;
  makeElement: () => HTMLElement;
}

export const reverseSyncMs = 250;

// A chunk that ends in Return, Ctrl-C or Ctrl-U leaves no half-typed line at the prompt.
export function endsLine(chunk: string): boolean {
  const last = chunk.at(-1);
  return last === '\r' || last === '\u0003' || last === '\u0015';
}

// A control character in a folder sent to the shell would be taken as keys by its line editor.
export function hasControl(path: string): boolean {
  return /[\u0000-\u001f\u007f-\u009f]/.test(path);
}

export function isLocalFolder(path: string): boolean {
  return path !== '' && !path.includes('://');
}

// The window's one terminal: the emulator view, its session in the back end, and the two-way
// folder sync with the active pane. Showing and hiding the panel only moves `element`.
export class TerminalHost {
  readonly element: HTMLElement;
  running = $state(false);
  #deps: TerminalHostDeps;
  #view: EmulatorView | null = null;
  #fit: { fit(): void } | null = null;
  #id: number | null = null;
  #starting: Promise<void> | null = null;
  // Bumped whenever a session view ends, so late answers of an old one are dropped.
  #session = 0;
  #followed: string | null = null;
  #lastSeen: string | null = null;
  #unfinished = false;
  #timer: ReturnType<typeof setTimeout> | null = null;
  // Input waiting for the write before it: separate requests may be served out of order, and
  // keys must reach the shell in the order they were typed.
  #unsent = '';
  #writing = false;

  constructor(deps: TerminalHostDeps) {
    this.#deps = deps;
    this.element = deps.makeElement();
    this.element.classList.add('terminal-view');
    this.element.addEventListener('keydown', () => deps.noteTextTyping(), true);
    deps.watchScheme(() => {
      if (this.#view) this.#view.options.theme = this.#theme();
    });
  }

  get hasFocus(): boolean {
    const focused = this.element.ownerDocument.activeElement;
    return focused !== null && this.element.contains(focused);
  }

  get followed(): string | null {
    return this.#followed;
  }

  #theme(): ITheme {
    return terminalTheme(this.#deps.variable, this.#deps.dark());
  }

  start(folder: string): Promise<void> {
    if (!this.#starting) {
      this.#starting = this.#open(folder).catch((error: unknown) => {
        this.#end();
        throw error;
      });
    }
    return this.#starting;
  }

  async #open(folder: string): Promise<void> {
    const kit = await this.#deps.load();
    const session = this.#session;
    const view = kit.createView({
      fontFamily: monoFont(this.#deps.variable),
      fontSize: 12,
      lineHeight: 1.15,
      cursorBlink: true,
      scrollback: 10_000,
      drawBoldTextInBrightColors: true,
      macOptionClickForcesSelection: this.#deps.mac,
      theme: this.#theme(),
    });
    const fit = kit.createFit();
    view.loadAddon(fit as never);
    this.#view = view;
    this.#fit = fit;
    view.open(this.element);
    // The panel's own chord must reach the window, which hides the panel.
    view.attachCustomKeyEventHandler((event) => !this.#deps.isToggleChord(event));
    this.fit();
    const onEvent = (message: TermMessage) => {
      if (session !== this.#session) return;
      if (message.kind === 'output') {
        view.write(message.data);
        this.#restartSync();
      } else {
        this.#end();
        this.#deps.onExit();
      }
    };
    const cwd = isLocalFolder(folder) ? folder : this.#deps.home();
    const id = await this.#deps.api.termOpen(cwd, view.cols, view.rows, onEvent);
    if (session !== this.#session) return;
    this.#id = id;
    this.#followed = cwd;
    this.running = true;
    view.onData((data) => {
      this.#unfinished = !endsLine(data);
      this.#send(session, id, data);
    });
    view.onResize(({ cols, rows }) => void this.#deps.api.termResize(id, cols, rows).catch(() => {}));
  }

  #send(session: number, id: number, data: string): void {
    this.#unsent += data;
    if (!this.#writing) void this.#writeUnsent(session, id);
  }

  async #writeUnsent(session: number, id: number): Promise<void> {
    this.#writing = true;
    while (this.#unsent !== '') {
      const chunk = this.#unsent;
      this.#unsent = '';
      await this.#deps.api.termWrite(id, chunk).catch(() => {});
      // A session that ended meanwhile has handed the queue to the next one.
      if (session !== this.#session) return;
    }
    this.#writing = false;
  }

  // Ends the session view: after the shell's exit or a failed start.
  #end(): void {
    const hadFocus = this.hasFocus;
    this.#session += 1;
    this.#clearTimer();
    const view = this.#view;
    this.#view = null;
    this.#fit = null;
    try {
      view?.dispose();
    } catch {
      // A view that fails to come apart is dropped all the same.
    }
    this.#id = null;
    this.#starting = null;
    this.#followed = null;
    this.#lastSeen = null;
    this.#unfinished = false;
    this.#unsent = '';
    this.#writing = false;
    this.running = false;
    this.element.replaceChildren();
    if (hadFocus) this.#blur();
  }

  #blur(): void {
    const focused = this.element.ownerDocument.activeElement as HTMLElement | null;
    focused?.blur?.();
  }

  fit(): void {
    if (!this.#fit || !this.element.isConnected || this.element.clientHeight === 0) return;
    try {
      this.#fit.fit();
    } catch {
      // The addon cannot measure a view that is being laid out; the next size change refits.
    }
  }

  focus(): void {
    this.#view?.focus();
  }

  selectAll(): void {
    this.#view?.selectAll();
  }

  clear(): void {
    this.#view?.clear();
  }

  selection(): string {
    return this.#view?.getSelection() ?? '';
  }

  paste(text: string): void {
    this.#view?.paste(text);
  }

  // Takes the view out of the page; the session and its scrollback stay.
  detach(): void {
    const hadFocus = this.hasFocus;
    if (hadFocus) this.#blur();
    this.element.remove();
  }

  // Pane to shell: only while the shell sits idle at an empty prompt.
  async follow(folder: string): Promise<void> {
    const id = this.#id;
    if (id === null || this.#unfinished || !isLocalFolder(folder) || hasControl(folder)) return;
    if (folder === this.#followed) return;
    const session = this.#session;
    let info: TermInfo;
    try {
      info = await this.#deps.api.termInfo(id);
    } catch {
      return;
    }
    if (info.idle !== true || session !== this.#session || this.#unfinished) return;
    this.#followed = folder;
    if (info.cwd !== folder) this.#deps.api.termCd(id, folder).catch(() => {});
  }

  // The user's own request: sent even while a program runs.
  goTo(folder: string): void {
    const id = this.#id;
    if (id === null || !isLocalFolder(folder) || hasControl(folder)) return;
    this.#followed = folder;
    this.#unfinished = false;
    this.#deps.api.termCd(id, folder).catch(() => {});
    this.focus();
  }

  async cwd(): Promise<string | null> {
    const id = this.#id;
    if (id === null) return null;
    try {
      return (await this.#deps.api.termInfo(id)).cwd ?? null;
    } catch {
      return null;
    }
  }

  #clearTimer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #restartSync(): void {
    this.#clearTimer();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.#reverseSync();
    }, reverseSyncMs);
  }

  // Shell to pane, once output has paused.
  async #reverseSync(): Promise<void> {
    const id = this.#id;
    if (id === null) return;
    const session = this.#session;
    const later = this.#deps.laterNavigation();
    let info: TermInfo;
    try {
      info = await this.#deps.api.termInfo(id);
    } catch {
      return;
    }
    if (session !== this.#session || !info.cwd || info.idle !== true) return;
    const before = this.#lastSeen;
    this.#lastSeen = info.cwd;
    // Reaching the followed folder is the shell doing as the pane asked, not a move of its own:
    // the pane may have gone on since.
    if (before === null || before === info.cwd || info.cwd === this.#followed) return;
    // Set first, so the pane's move is not sent back to the shell.
    this.#followed = info.cwd;
    if (this.#deps.activePath() !== info.cwd) void later.go(info.cwd);
  }
}
