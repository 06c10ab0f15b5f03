import { acceleratorText, chordFromEvent, chordLabel, normalizeChord } from './chords';
import type { Chord, KeyEventLike } from './chords';
import { defaultChords } from './commands';
import type { CommandInfo } from './commands';

// Where the custom chords live: the `shortcuts` preference.
export interface ShortcutPrefs {
  readonly shortcuts: Record<string, string[]>;
  update(patch: { shortcuts: Record<string, string[]> }): void;
}

function normalizeAll(chords: readonly string[], mac: boolean): Chord[] {
  return chords.map((chord) => normalizeChord(chord, mac)).filter((chord): chord is Chord => chord !== null);
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// The chords of every command, the user's custom ones over the defaults, and who owns a chord.
export class ShortcutStore {
  #prefs: ShortcutPrefs;
  #table: readonly CommandInfo[];
  #mac: boolean;
  #defaults: ReadonlyMap<string, Chord[]>;

  bindings: Map<string, Chord[]> = $derived(this.#bind(this.#prefsShortcuts()));
  #owners: Map<Chord, string> = $derived(this.#ownerMap(this.bindings));

  constructor(prefs: ShortcutPrefs, table: readonly CommandInfo[], mac: boolean) {
    this.#prefs = prefs;
    this.#table = table;
    this.#mac = mac;
    this.#defaults = new Map(table.map((command) => [command.name, defaultChords(command.name, table, mac)]));
  }

  #prefsShortcuts(): Record<string, string[]> {
    return this.#prefs.shortcuts;
  }

  defaultChords(command: string): Chord[] {
    return [...(this.#defaults.get(command) ?? [])];
  }

  #bind(custom: Record<string, string[]>): Map<string, Chord[]> {
    const result = new Map<string, Chord[]>();
    for (const command of this.#table) {
      const stored = command.fixed ? undefined : custom[command.name];
      result.set(command.name, stored ? normalizeAll(stored, this.#mac) : this.defaultChords(command.name));
    }
    return result;
  }

  #ownerMap(bindings: Map<string, Chord[]>): Map<Chord, string> {
    const owners = new Map<Chord, string>();
    for (const [command, chords] of bindings) {
      for (const chord of chords) if (!owners.has(chord)) owners.set(chord, command);
    }
    return owners;
  }

  owner(chord: Chord): string | null {
    return this.#owners.get(chord) ?? null;
  }

  commandFor(event: KeyEventLike): string | null {
    const pair = chordFromEvent(event, this.#mac);
    if (!pair) return null;
    const typedOwner = pair.typed ? this.owner(pair.typed) : null;
    return typedOwner ?? this.owner(pair.physical);
  }

  #chords(command: string): Chord[] {
    return this.bindings.get(command) ?? [];
  }

  accelerator(command: string): string | null {
    for (const chord of this.#chords(command)) {
      const text = acceleratorText(chord);
      if (text !== null) return text;
    }
    return null;
  }

  label(command: string): string {
    const first = this.#chords(command)[0];
    return first === undefined ? '' : chordLabel(first, this.#mac);
  }

  hint(text: string, command: string): string {
    const label = this.label(command);
    return label === '' ? text : `${text} (${label})`;
  }

  isDefault(command: string): boolean {
    return !(command in this.#prefs.shortcuts);
  }

  // Gives the chords to the command and takes them away from every other command that is not fixed.
  set(command: string, chords: Chord[]): void {
    const custom: Record<string, string[]> = { ...this.#prefs.shortcuts };
    const taken = new Set(chords);
    for (const other of this.#table) {
      if (other.name === command || other.fixed) continue;
      const current = this.#chords(other.name);
      const kept = current.filter((chord) => !taken.has(chord));
      if (kept.length !== current.length) custom[other.name] = kept;
    }
    custom[command] = [...chords];
    for (const [name, list] of Object.entries(custom)) {
      if (sameList(list, this.defaultChords(name))) delete custom[name];
    }
    this.#prefs.update({ shortcuts: custom });
  }

  reset(command: string): void {
    this.set(command, this.defaultChords(command));
  }

  resetAll(): void {
    this.#prefs.update({ shortcuts: {} });
  }
}
