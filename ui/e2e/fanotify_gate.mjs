// Holds every open (or, with kind "read", every read) of a file or folder in the kernel until
// released, as a hung network mount does (tests/support/fanotify_gate.py). Needs CAP_SYS_ADMIN:
// where the kernel refuses, `why` says why and nothing is held.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { repoRoot, waitFor } from './harness.mjs';

export async function holdOpens(path, kind = 'open') {
  const child = spawn('/usr/bin/python3', [join(repoRoot, 'tests', 'support', 'fanotify_gate.py'), path, kind], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  await waitFor(() => /ready|unavailable/.test(output), 'the gate', 20000, 20);
  const why = /unavailable: (.*)/.exec(output)?.[1];
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return {
    why,
    held: () => (output.match(/held \d+/g) ?? []).length,
    release: () => child.stdin.end(),
    stop: async () => {
      child.stdin.end();
      child.kill();
      await ended;
    },
  };
}
