import type { Bridge } from './bridge';
import { changedKeys, prefKeys, prefsChangedEvent, prefsKey, sanitizePrefs } from './prefs';
import type { PrefKey, Prefs, StartIn } from './prefs';
import { readJsonObject, writeItem } from './storage';
import type { KeyValueStorage } from './storage';

export type PrefsListener = (changed: Set<PrefKey>) => void;

export interface PrefsOptions {
  storage: KeyValueStorage | null;
  // Present only inside the shell: "prefs-changed" travels between the windows through it.
  bridge: Bridge | null;
  // Subscribes to the page's storage event; it calls back with the changed key.
  onStorage?: (listener: (key: string | null) => void) => void;
}

// The user's preferences, shared by the windows through local storage and "prefs-changed".
export class PrefsStore {
  #values = $state.raw<Prefs>(sanitizePrefs({}));
  #present = new Set<string>();
  #listeners = new Set<PrefsListener>();
  #storage: KeyValueStorage | null;
  #bridge: Bridge | null;

  constructor(options: PrefsOptions) {
    this.#storage = options.storage;
    this.#bridge = options.bridge;
    const stored = readJsonObject(this.#storage, prefsKey);
    for (const key of Object.keys(stored)) this.#present.add(key);
    this.#values = sanitizePrefs(stored);
    this.#subscribe(options);
  }

  get confirmTrash(): boolean {
    return this.#values.confirmTrash;
  }
  get showHidden(): boolean {
    return this.#values.showHidden;
  }
  get showGit(): boolean {
    return this.#values.showGit;
  }
  get startIn(): StartIn {
    return this.#values.startIn;
  }
  get checkUpdates(): boolean {
    return this.#values.checkUpdates;
  }
  get lastUpdateCheck(): number {
    return this.#values.lastUpdateCheck;
  }
  get shortcuts(): Record<string, string[]> {
    return this.#values.shortcuts;
  }

  has(key: string): boolean {
    return this.#present.has(key);
  }

  // Merges, saves and tells the other windows; this window's own listeners are not called.
  update(patch: Partial<Prefs>): void {
    this.#values = { ...this.#values, ...patch };
    for (const key of Object.keys(patch)) this.#present.add(key);
    const whole: Record<string, unknown> = {};
    for (const key of prefKeys) whole[key] = this.#values[key];
    writeItem(this.#storage, prefsKey, JSON.stringify(whole));
    this.#bridge?.emit(prefsChangedEvent).catch(() => {});
  }

  onChange(listener: PrefsListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  reload(): void {
    const next = sanitizePrefs(readJsonObject(this.#storage, prefsKey));
    const changed = changedKeys(this.#values, next);
    if (changed.size === 0) return;
    this.#values = next;
    for (const listener of [...this.#listeners]) listener(changed);
  }

  #subscribe(options: PrefsOptions): void {
    try {
      options.onStorage?.((key) => {
        if (key === prefsKey) this.reload();
      });
    } catch {
      // Without the storage event, "prefs-changed" alone keeps the windows in step.
    }
    if (!this.#bridge) return;
    try {
      this.#bridge.listen(prefsChangedEvent, () => this.reload()).catch(() => {});
    } catch {
      // Ignored: the storage event still reaches pages of the same origin.
    }
  }
}
