import { normalizeError } from './errors';

// An update the shell's check found.
export interface Update {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

// What the shell reports while it downloads and installs an update.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

// The shell's side of updating, as this store uses it.
export interface UpdaterShell {
  version(): Promise<string>;
  check(): Promise<Update | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  message(title: string, text: string): Promise<void>;
  // True for "Install and Relaunch", false for "Later".
  ask(title: string, text: string): Promise<boolean>;
}

export interface UpdaterPrefs {
  readonly checkUpdates: boolean;
  readonly lastUpdateCheck: number;
  update(patch: { lastUpdateCheck: number }): void;
}

export type UpdaterStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'downloading'; version: string; percent: number | null };

export interface UpdaterOptions {
  shell: UpdaterShell;
  prefs: UpdaterPrefs;
  now?: () => number;
}

export const firstLookMs = 5_000;
export const lookEveryMs = 3_600_000;
export const checkEveryMs = 86_400_000;

const idle: UpdaterStatus = { kind: 'idle' };

export function downloadingText(version: string, percent: number | null): string {
  return percent === null
    ? `Downloading Korvel ${version}… Korvel restarts when it’s ready.`
    : `Downloading Korvel ${version} (${percent}%). Korvel restarts when it’s ready.`;
}

export function questionText(update: Update): string {
  const notes = update.body.trim();
  const ending = `You have version ${update.currentVersion}. Korvel restarts to finish.`;
  return notes === '' ? ending : `${notes}\n\n${ending}`;
}

// Null while the download's size is unknown.
export function percentOf(received: number, total: number): number | null {
  if (total <= 0) return null;
  return Math.min(100, Math.round((received / total) * 100));
}

function messageOf(error: unknown): string {
  return normalizeError(error).message;
}

// Looks for a new version, asks whether to install it, installs it with progress and restarts.
// Each window holds its own; only the main window schedules the quiet daily checks.
export class UpdaterStore {
  #shell: UpdaterShell;
  #prefs: UpdaterPrefs;
  #now: () => number;
  #status = $state.raw<UpdaterStatus>(idle);
  #version = $state('');

  constructor(options: UpdaterOptions) {
    this.#shell = options.shell;
    this.#prefs = options.prefs;
    this.#now = options.now ?? Date.now;
  }

  get status(): UpdaterStatus {
    return this.#status;
  }

  get version(): string {
    return this.#version;
  }

  async init(): Promise<void> {
    try {
      this.#version = String(await this.#shell.version());
    } catch {
      this.#version = '';
    }
  }

  // Answers a way to stop both timers.
  schedule(): () => void {
    const look = () => {
      if (!this.#prefs.checkUpdates) return;
      if (this.#now() - this.#prefs.lastUpdateCheck < checkEveryMs) return;
      void this.check(false);
    };
    const first = setTimeout(look, firstLookMs);
    const hourly = setInterval(look, lookEveryMs);
    return () => {
      clearTimeout(first);
      clearInterval(hourly);
    };
  }

  // A manual check reports "up to date" and failures; a quiet one only asks about an update.
  async check(manual: boolean): Promise<void> {
    if (this.#status.kind !== 'idle') return;
    this.#status = { kind: 'checking' };
    let update: Update | null;
    try {
      update = await this.#shell.check();
    } catch (error) {
      this.#status = idle;
      if (manual) await this.#tell('Korvel couldn’t check for updates.', messageOf(error));
      return;
    }
    this.#prefs.update({ lastUpdateCheck: this.#now() });
    this.#status = idle;
    if (!update) {
      if (manual) await this.#tell('Korvel is up to date.', `Version ${this.#version} is the newest one.`);
      return;
    }
    let install = false;
    try {
      install = await this.#shell.ask(`Korvel ${update.version} is available`, questionText(update));
    } catch {
      return;
    }
    if (install) await this.#install(update);
  }

  async #install(update: Update): Promise<void> {
    if (this.#status.kind === 'downloading') return;
    this.#status = { kind: 'downloading', version: update.version, percent: null };
    let total = 0;
    let received = 0;
    const onEvent = (event: DownloadEvent) => {
      if (event.event === 'Started') total = event.data?.contentLength ?? 0;
      if (event.event !== 'Progress') return;
      received += event.data?.chunkLength ?? 0;
      const percent = percentOf(received, total);
      const status = this.#status;
      if (status.kind === 'downloading' && status.percent !== percent) this.#status = { ...status, percent };
    };
    try {
      await this.#shell.downloadAndInstall(onEvent);
      await this.#shell.restart();
    } catch (error) {
      this.#status = idle;
      await this.#tell('The update couldn’t be installed.', messageOf(error));
    }
  }

  async #tell(title: string, text: string): Promise<void> {
    try {
      await this.#shell.message(title, text);
    } catch {
      // Nothing more to tell the user with.
    }
  }
}
