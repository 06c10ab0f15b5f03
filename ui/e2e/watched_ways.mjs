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

// The folder `moved` on the way to `shown` moved aside, and the path made again.
const remade = (label, shown, moved) => ({
  label,
  shown,
  before: (root) => listed(root, shown),
  change(root) {
    renameSync(join(root, moved), join(root, `${moved}.old`));
    folders(root, shown);
    writeFileSync(join(root, shown, 'there'), '');
  },
});

// `links` ([link, target] pairs) lead `shown` to `old`; `change` makes it lead to `fresh`.
const relinked = (label, { shown, old, fresh, links = [] }, change) => ({
  label,
  shown,
  before(root) {
    listed(root, old);
    folders(root, fresh);
    writeFileSync(join(root, fresh, 'there'), '');
    for (const [link, target] of links) symlinkSync(target, join(root, link));
  },
  change,
});

// `shown` is the path the pane shows; after `change` it leads to a folder holding "there", or,
// with `leaves`, nowhere, and the pane climbs to `root`.
export const wayChanges = [
  remade('its parent moved and made again (mv p p.old && mkdir -p p/c)', 'g1/p/c', 'g1/p'),
  remade('its grandparent moved and made again', 'g2/p/c', 'g2'),
  relinked('a link pointed elsewhere (ln -sfn)', { shown: 'ln3', old: 'old3', fresh: 'new3', links: [['ln3', 'old3']] },
    (root) => execFileSync('ln', ['-sfn', 'new3', join(root, 'ln3')])),
  relinked('another link moved over it (mv -T)', { shown: 'ln4', old: 'old4', fresh: 'new4', links: [['ln4', 'old4']] },
    (root) => {
      symlinkSync('new4', join(root, 'ln4.next'));
      execFileSync('mv', ['-T', join(root, 'ln4.next'), join(root, 'ln4')]);
    }),
  relinked('a link in the middle of a chain pointed elsewhere', { shown: 'ln5', old: 'old5', fresh: 'new5', links: [['mid5', 'old5'], ['ln5', 'mid5']] },
    (root) => execFileSync('ln', ['-sfn', 'new5', join(root, 'mid5')])),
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
