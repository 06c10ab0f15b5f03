// Holds the opens (or reads) of one file or folder in the kernel (tests/support/fanotify_gate.py), as
// a hung network mount would, until released.
import { join } from 'node:path';
import { repoRoot, spawnGroup, waitFor } from './harness.mjs';

// `path` may be a list of paths. `enter` (an argument list) starts the gate in a namespace of
// privateTmpfs, where the paths are. Answers `why` when fanotify is unavailable, `held()` (the
// calls held so far), `release()` and `stop()`.
export async function gate(path, kind = 'open', { enter = [] } = {}) {
  const paths = Array.isArray(path) ? path : [path];
  const [command, ...args] = [...enter, '/usr/bin/python3', join(repoRoot, 'tests', 'support', 'fanotify_gate.py'), ...paths, kind];
  // In a group of its own, so that a test that ends without stopping it takes it along.
  const child = spawnGroup(command, args, { stdio: ['pipe', 'pipe', 'inherit'] });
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

// The gate for test `t`, or null once `t` is skipped where fanotify is unavailable.
export async function gateOrSkip(t, path, kind = 'open', options = {}) {
  const held = await gate(path, kind, options);
  if (!held.why) return held;
  await held.stop();
  t.skip(`fanotify is unavailable: ${held.why}`);
  return null;
}
