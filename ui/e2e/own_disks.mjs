// Folders that are disks of their own for the program under test, as a network share is: the
// program runs in a private mount namespace where each of them is mounted. `{ bind: folder }` binds
// the folder onto itself, so its files stay what they are (and the fanotify gate, outside, holds
// them by their inodes); `{ frozen: folder }` mounts there a FUSE file system whose every call but
// its root's never comes back (tests/support/frozen_fuse.py), which fails them all once it is
// stopped. Its root holds a folder "folder", a file "notes.txt" and an image "image.png".
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const unshare = '/usr/bin/unshare';
const python = '/usr/bin/python3';
const frozenFuse = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'support', 'frozen_fuse.py');

const quoted = (text) => `'${String(text).replace(/'/g, "'\\''")}'`;

const callsFile = (folder) => `${folder}.calls`;

// How many calls the frozen disk at `folder` holds unanswered.
export function frozenCalls(folder) {
  try {
    return (readFileSync(callsFile(folder), 'utf8').match(/^held /gm) ?? []).length;
  } catch {
    return 0;
  }
}

// Why the program cannot be given disks of its own here, or null when it can.
export function ownDisksUnavailable(disks) {
  if (process.getuid?.() !== 0) return 'mount namespaces and mounts need root';
  if (!existsSync(unshare)) return 'unshare is missing';
  if (disks.some((disk) => disk.frozen) && (!existsSync('/dev/fuse') || !existsSync(python))) return 'no FUSE, or no Python to serve it';
  return null;
}

// The shell script that mounts the disks and then becomes `command` with `args`.
function script(disks, command, args) {
  const lines = ['set -e'];
  for (const disk of disks) {
    if (disk.bind) lines.push(`mount --bind ${quoted(disk.bind)} ${quoted(disk.bind)}`);
    if (disk.frozen) {
      const folder = quoted(disk.frozen);
      lines.push(`${python} ${quoted(frozenFuse)} --until-end --items folder/,notes.txt,image.png ${folder} > ${quoted(callsFile(disk.frozen))} &`);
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
