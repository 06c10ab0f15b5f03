import { chordFromEvent, chordLabel, validateChord } from '../shared/chords';
import type { Chord, KeyEventLike } from '../shared/chords';
import { commandGroups } from '../shared/commands';
import type { CommandGroup, CommandInfo } from '../shared/commands';

// What the editor needs of the shortcut store; chords change only through set, reset and resetAll.
export interface EditorShortcuts {
  readonly bindings: Map<string, Chord[]>;
  owner(chord: Chord): string | null;
  set(command: string, chords: Chord[]): void;
  reset(command: string): void;
  resetAll(): void;
  isDefault(command: string): boolean;
}

export interface EditorOptions {
  shortcuts: EditorShortcuts;
  // The stored custom lists: "Restore Defaults" works only while there is one.
  custom: () => Record<string, string[]>;
  table: readonly CommandInfo[];
  mac: boolean;
}

export interface Recording {
  command: string;
  // The chord being replaced, or null when adding one.
  replacing: Chord | null;
}

export interface Conflict {
  command: string;
  chord: Chord;
  replacing: Chord | null;
  owner: string;
}

export interface Problem {
  command: string;
  message: string;
}

// The control of a command's row that the keyboard focus belongs on after the last step, so that
// it never falls to the page's body: the recording chip, the message under the row, the chip of a
// chord or the add button.
export type FocusTarget =
  | { command: string; on: 'recording' | 'message' | 'add' }
  | { command: string; on: 'chord'; chord: Chord };

export interface CommandGroupRows {
  group: CommandGroup;
  commands: CommandInfo[];
}

export interface RecordingKeyEvent extends KeyEventLike {
  preventDefault(): void;
  stopPropagation(): void;
}

function unique(chords: Chord[]): Chord[] {
  return chords.filter((chord, index) => chords.indexOf(chord) === index);
}

// The keyboard tab's state: the search, the one recording, and the message under one command.
export class KeyboardEditorState {
  #shortcuts: EditorShortcuts;
  #custom: () => Record<string, string[]>;
  #table: readonly CommandInfo[];
  #mac: boolean;
  #search = $state('');
  #recording = $state.raw<Recording | null>(null);
  #conflict = $state.raw<Conflict | null>(null);
  #problem = $state.raw<Problem | null>(null);
  #focus = $state.raw<FocusTarget | null>(null);
  // The control that started the recording, where the focus goes back to.
  #opener: FocusTarget | null = null;

  groups: CommandGroupRows[] = $derived(this.#grouped());

  constructor(options: EditorOptions) {
    this.#shortcuts = options.shortcuts;
    this.#custom = options.custom;
    this.#table = options.table;
    this.#mac = options.mac;
  }

  get search(): string {
    return this.#search;
  }
  set search(text: string) {
    this.#search = text;
  }
  get recording(): Recording | null {
    return this.#recording;
  }
  get conflict(): Conflict | null {
    return this.#conflict;
  }
  get problem(): Problem | null {
    return this.#problem;
  }
  get focus(): FocusTarget | null {
    return this.#focus;
  }
  get canRestore(): boolean {
    return Object.keys(this.#custom()).length > 0;
  }

  // Stored chords that normalise alike ("Mod+KeyK" and "Ctrl+KeyK") show once.
  chords(command: string): Chord[] {
    return unique(this.#shortcuts.bindings.get(command) ?? []);
  }

  chordText(chord: Chord): string {
    return chordLabel(chord, this.#mac);
  }

  label(command: string): string {
    return this.#info(command)?.label ?? command;
  }

  // A fixed command keeps its chords, so it shows neither the reset button nor the add button.
  showsReset(command: CommandInfo): boolean {
    return !command.fixed && !this.#shortcuts.isDefault(command.name);
  }

  matches(command: CommandInfo): boolean {
    if (this.#search.trim() === '') return true;
    const chords = this.chords(command.name).map((chord) => this.chordText(chord));
    const text = `${command.label} ${command.group} ${chords.join(' ')}`.toLowerCase();
    return text.includes(this.#search.toLowerCase());
  }

  get emptyText(): string {
    return `No commands match “${this.#search}”.`;
  }

  startRecording(command: string, replacing: Chord | null): void {
    this.#recording = { command, replacing };
    this.#conflict = null;
    this.#problem = null;
    this.#opener = replacing === null ? { command, on: 'add' } : { command, on: 'chord', chord: replacing };
    this.#focus = { command, on: 'recording' };
  }

  // A press elsewhere: the focus goes where the user pressed.
  stopRecording(): void {
    if (this.#recording) this.#focus = null;
    this.#recording = null;
  }

  #backToOpener(): void {
    this.#focus = this.#opener && { ...this.#opener };
  }

  // Takes every key press while recording, and Escape while a conflict is asked, which cancels it;
  // answers whether it took this one.
  keydown(event: RecordingKeyEvent): boolean {
    const recording = this.#recording;
    const plain = !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
    const escape = event.key === 'Escape' && plain;
    if (!recording && !(escape && this.#conflict)) return false;
    event.preventDefault();
    event.stopPropagation();
    if (!recording) {
      this.cancelConflict();
      return true;
    }
    if (escape) {
      this.#recording = null;
      this.#backToOpener();
      return true;
    }
    const pair = chordFromEvent(event, this.#mac);
    // A modifier alone: the chord is still being typed.
    if (!pair) return true;
    this.#recording = null;
    this.#offer(recording.command, pair.typed ?? pair.physical, recording.replacing);
    return true;
  }

  useHere(): void {
    const conflict = this.#conflict;
    if (!conflict) return;
    this.#conflict = null;
    this.#apply(conflict.command, conflict.chord, conflict.replacing);
  }

  cancelConflict(): void {
    this.#conflict = null;
    this.#backToOpener();
  }

  clearProblem(): void {
    this.#problem = null;
    this.#backToOpener();
  }

  // The chip goes, and with it the focus on it: the row's add button takes it.
  remove(command: string, chord: Chord): void {
    this.#shortcuts.set(
      command,
      this.chords(command).filter((held) => held !== chord),
    );
    this.#focus = { command, on: 'add' };
  }

  reset(command: string): void {
    this.#shortcuts.reset(command);
    this.#focus = { command, on: 'add' };
  }

  restoreDefaults(): void {
    this.#shortcuts.resetAll();
  }

  #offer(command: string, chord: Chord, replacing: Chord | null): void {
    const text = this.chordText(chord);
    const problem = validateChord(chord, command, this.#mac);
    if (problem) {
      this.#tell({ command, message: `${text}: ${problem}` });
      return;
    }
    const owner = this.#shortcuts.owner(chord);
    if (owner === command) {
      this.#backToOpener();
      return;
    }
    if (owner !== null && this.#info(owner)?.fixed) {
      this.#tell({ command, message: `${text} is ${this.label(owner)}, which can’t be changed.` });
      return;
    }
    if (owner !== null) {
      this.#conflict = { command, chord, replacing, owner };
      this.#focus = { command, on: 'message' };
      return;
    }
    this.#apply(command, chord, replacing);
  }

  #tell(problem: Problem): void {
    this.#problem = problem;
    this.#focus = { command: problem.command, on: 'message' };
  }

  #apply(command: string, chord: Chord, replacing: Chord | null): void {
    const current = this.chords(command);
    const swapped =
      replacing !== null && current.includes(replacing)
        ? current.map((held) => (held === replacing ? chord : held))
        : [...current, chord];
    this.#shortcuts.set(command, unique(swapped));
    this.#focus = { command, on: 'chord', chord };
  }

  #info(command: string): CommandInfo | undefined {
    return this.#table.find((info) => info.name === command);
  }

  #grouped(): CommandGroupRows[] {
    const rows: CommandGroupRows[] = [];
    for (const group of commandGroups) {
      const commands = this.#table.filter((command) => command.group === group && this.matches(command));
      if (commands.length > 0) rows.push({ group, commands });
    }
    return rows;
  }
}

export function conflictText(conflict: Conflict, editor: KeyboardEditorState): string {
  return `${editor.chordText(conflict.chord)} is used by “${editor.label(conflict.owner)}”.`;
}
