// Folders that are disks of their own for the program under test, as a network share is: the
// program runs in a private mount namespace where each of them is mounted. `{ bind: folder }` binds
// the folder onto itself, so its files stay what they are (and the fanotify gate, outside, holds
// them by their inodes); `{ frozen: folder }` mounts there a FUSE file system whose every call but
// its root's never comes back (tests/support/frozen_fuse.py), which fails them all once it is
// stopped. Its root holds a folder "folder", a file "notes.txt" and an image "image.png". A disk of
// heldDisk(folder) is that file system with only its lookups held, until released, and a folder
// "inside" that is found then.
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const unshare = '/usr/bin/unshare';
const python = '/usr/bin/python3';
const frozenFuse = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'support', 'frozen_fuse.py');

const quoted = (text) => `'${String(text).replace(/'/g, "'\\''")}'`;

const callsFile = (folder) => `${folder}.calls`;
const releaseFile = (folder) => `${folder}.release`;

// How many calls the frozen or held disk at `folder` holds unanswered.
export function frozenCalls(folder) {
  try {
    return (readFileSync(callsFile(folder), 'utf8').match(/^held /gm) ?? []).length;
  } catch {
    return 0;
  }
}

// A disk at `folder` whose lookups wait until release(), its root answering: `disk`, to give the
// program, `held()` (the calls held so far), `release()`, and `close()` once the program has ended.
export function heldDisk(folder) {
  const fifo = releaseFile(folder);
  execFileSync('/usr/bin/mkfifo', [fifo]);
  // Read and written, so opening it waits for no one, and the fixture reads nothing until a line.
  const release = openSync(fifo, 'r+');
  return {
    disk: { held: folder },
    held: () => frozenCalls(folder),
    release: () => writeSync(release, 'go\n'),
    close: () => closeSync(release),
  };
}

// Why the program cannot be given disks of its own here, or null when it can.
export function ownDisksUnavailable(disks) {
  if (process.getuid?.() !== 0) return 'mount namespaces and mounts need root';
  if (!existsSync(unshare)) return 'unshare is missing';
  if (disks.some((disk) => disk.frozen || disk.held) && (!existsSync('/dev/fuse') || !existsSync(python))) return 'no FUSE, or no Python to serve it';
  return null;
}

// The shell script that mounts the disks and then becomes `command` with `args`.
function script(disks, command, args) {
  const lines = ['set -e'];
  for (const disk of disks) {
    if (disk.bind) lines.push(`mount --bind ${quoted(disk.bind)} ${quoted(disk.bind)}`);
    const fuse = disk.frozen ?? disk.held;
    if (fuse) {
      const folder = quoted(fuse);
      const held = disk.frozen ? `--until-end --items folder/,notes.txt,image.png ${folder}` : `${folder} < ${quoted(releaseFile(fuse))}`;
      lines.push(`${python} ${quoted(frozenFuse)} ${held} > ${quoted(callsFile(fuse))} &`);
      lines.push(`n=0; until mountpoint -q ${folder}; do n=$((n + 1)); [ "$n" -lt 1000 ]; sleep 0.02; done`);
    }
  }
  lines.push(`exec ${[command, ...args].map(quoted).join(' ')} "$@"`);
  return lines.join('\n');
}

// [file, arguments] that start `korvel` with `args` in a namespace with the disks; the program
// keeps the process (unshare and the shell become it), and the fixtures are its children.
export function spawnWithDisks(korvel, disks, args) {
  return [unshare, ['--mount', '--propagation', 'private', '--', '/bin/sh', '-c', script(disks, korvel, args), 'sh']];
}

// An executable at `path` that starts `korvel` with the arguments it is given, in a namespace with
// the disks, for a driver that starts the program itself.
export function writeWithDisks(path, korvel, disks) {
  const [file, args] = spawnWithDisks(korvel, disks, []);
  writeFileSync(path, `#!/bin/sh\nexec ${[file, ...args].map(quoted).join(' ')} "$@"\n`, { mode: 0o755 });
  return path;
}
