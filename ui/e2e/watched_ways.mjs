// Changes, made from outside the program, of where a shown path leads: a parent moved and made
// again, a link pointed elsewhere, a link removed. After each, the pane that shows the path lists
// what it leads to now and hears what is made there, or leaves a path that leads nowhere, without
// anyone asking it to. Both hosts run them through their own way of showing a folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, realpathSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

const folders = (root, ...paths) => paths.forEach((path) => mkdirSync(join(root, path), { recursive: true }));
// A folder with something in it, so that its listing shows rows.
function listed(root, path) {
  folders(root, path);
  writeFileSync(join(root, path, 'was'), '');
}

// `shown` is the path the pane shows; after `change` it leads to a folder holding "there", or,
// with `leaves`, nowhere, and the pane climbs to `root`.
export const wayChanges = [
  {
    label: 'its parent moved and made again (mv p p.old && mkdir -p p/c)',
    shown: 'g1/p/c',
    before: (root) => listed(root, 'g1/p/c'),
    change(root) {
      renameSync(join(root, 'g1/p'), join(root, 'g1/p.old'));
      folders(root, 'g1/p/c');
      writeFileSync(join(root, 'g1/p/c/there'), '');
    },
  },
  {
    label: 'its grandparent moved and made again',
    shown: 'g2/p/c',
    before: (root) => listed(root, 'g2/p/c'),
    change(root) {
      renameSync(join(root, 'g2'), join(root, 'g2.old'));
      folders(root, 'g2/p/c');
      writeFileSync(join(root, 'g2/p/c/there'), '');
    },
  },
  {
    label: 'a link pointed elsewhere (ln -sfn)',
    shown: 'ln3',
    before(root) {
      listed(root, 'old3');
      folders(root, 'new3');
      writeFileSync(join(root, 'new3/there'), '');
      symlinkSync('old3', join(root, 'ln3'));
    },
    change: (root) => execFileSync('ln', ['-sfn', 'new3', join(root, 'ln3')]),
  },
  {
    label: 'another link moved over it (mv -T)',
    shown: 'ln4',
    before(root) {
      listed(root, 'old4');
      folders(root, 'new4');
      writeFileSync(join(root, 'new4/there'), '');
      symlinkSync('old4', join(root, 'ln4'));
    },
    change(root) {
      symlinkSync('new4', join(root, 'ln4.next'));
      execFileSync('mv', ['-T', join(root, 'ln4.next'), join(root, 'ln4')]);
    },
  },
  {
    label: 'a link in the middle of a chain pointed elsewhere',
    shown: 'ln5',
    before(root) {
      listed(root, 'old5');
      folders(root, 'new5', 'links5');
      writeFileSync(join(root, 'new5/there'), '');
      symlinkSync('old5', join(root, 'mid5'));
      symlinkSync('../mid5', join(root, 'links5/first'));
      symlinkSync('links5/first', join(root, 'ln5'));
    },
    change: (root) => execFileSync('ln', ['-sfn', 'new5', join(root, 'mid5')]),
  },
  {
    label: 'the link removed (rm ln)',
    shown: 'ln6',
    leaves: true,
    before(root) {
      listed(root, 'target6');
      symlinkSync('target6', join(root, 'ln6'));
    },
    change: (root) => rmSync(join(root, 'ln6')),
  },
];

export function prepareWayChanges(root) {
  for (const change of wayChanges) change.before(root);
}

// `pane` is the host's left pane: `show(path)` once it lists it, `dir()` the folder it shows now,
// `names()` the names it lists.
export async function checkWayChange(change, root, pane) {
  const shown = join(root, change.shown);
  await pane.show(shown);
  change.change(root);
  if (change.leaves) {
    await waitFor(async () => (await pane.dir()) === root, `the pane to leave ${shown} for ${root}`);
    return;
  }
  const lists = (name) => async () => (await pane.names()).includes(name);
  await waitFor(lists('there'), `the pane on ${shown} to list the folder it leads to now`);
  // Its watch has gone with the path.
  writeFileSync(join(realpathSync(shown), 'fresh'), '');
  await waitFor(lists('fresh'), `the pane on ${shown} to hear a file made there`);
  assert.equal(await pane.dir(), shown);
}
