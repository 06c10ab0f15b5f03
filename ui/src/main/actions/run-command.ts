// Runs commands by name and drops accidental double runs: one key press can reach us both from
// the page's key handler and from a native menu accelerator.

export type CommandSource = 'key' | 'menu' | 'context';

const typingGuardMs = 300;
const repeatGuardMs = 150;

export interface CommandRunner {
  run(name: string, source?: CommandSource): boolean;
  noteTextTyping(): void;
}

export function createCommandRunner(
  perform: (name: string) => void,
  now: () => number = () => performance.now(),
): CommandRunner {
  let last = { name: '', source: 'key' as CommandSource, time: 0 };
  let typedAt = 0;
  let typedEver = false;
  return {
    run(name, source = 'key') {
      const time = now();
      if (source === 'menu' && name !== 'undo' && typedEver && time - typedAt < typingGuardMs) return false;
      if (last.name === name && last.source !== source && time - last.time < repeatGuardMs) return false;
      last = { name, source, time };
      perform(name);
      return true;
    },
    noteTextTyping() {
      typedAt = now();
      typedEver = true;
    },
  };
}

export function pageRows(innerHeight: number): number {
  return Math.max(1, Math.floor((innerHeight - 160) / 24) - 1);
}
