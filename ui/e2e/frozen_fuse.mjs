// `korvel --serve` in a mount namespace of its own beside a FUSE folder whose lookups hang in the
// kernel until released (tests/support/frozen_fuse.py), as on a share whose server stopped
// answering: its root answers, and the folder "inside" it is found once it is released.
import { join } from 'node:path';
import { repoRoot, startServe, waitFor } from './harness.mjs';

// The serve host with `folder` frozen for test `t`, as `serve`, `held()` (the lookups held so far)
// and `release()`; null once `t` is skipped where FUSE cannot be mounted.
export async function serveBesideFrozenFuse(t, env, folder) {
  let output = '';
  const script = join(repoRoot, 'tests', 'support', 'frozen_fuse.py');
  let serve;
  try {
    serve = await startServe(env, {
      wrap: ['/usr/bin/python3', script, folder],
      spawned: (child) => child.stdio[3].on('data', (chunk) => (output += chunk)),
    });
  } catch (failure) {
    const why = /unavailable: (.*)/.exec(output)?.[1];
    if (!why) throw failure;
    t.skip(`FUSE is unavailable: ${why}`);
    return null;
  }
  await waitFor(() => /ready/.test(output), 'the frozen folder', 20000, 20);
  return {
    serve,
    held: () => (output.match(/held \d+/g) ?? []).length,
    release: () => serve.child.stdio[3].write('go\n'),
  };
}
