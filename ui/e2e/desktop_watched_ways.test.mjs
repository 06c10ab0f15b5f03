// The desktop window's pane follows its path when a folder or a link on its way changes from
// outside, as the page does it: it lists and watches again only after an event.
import { test } from 'node:test';
import { join } from 'node:path';
import { showLeft, which, withMainWindow } from './desktop_display.mjs';
import { checkWayChange, prepareWayChanges, wayChanges } from './watched_ways.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

const grid = `document.querySelector('[role="grid"][data-pane="left"]')`;

test('a pane in the window hears what its path leads to after a parent or a link on its way changes', { skip, timeout: 240000 }, async (t) => {
  await withMainWindow(async (session, home) => {
    const root = join(home.home, 'ways');
    prepareWayChanges(root);
    const pane = {
      show: (path) => showLeft(session, path),
      dir: async () => (await session.run(`async () => ${grid}?.dataset.dir`)).value,
      names: async () => (await session.run(`async () => [...${grid}.querySelectorAll('[role="row"][data-path]')]
        .map((row) => row.dataset.path.slice(row.dataset.path.lastIndexOf('/') + 1))`)).value,
    };
    for (const change of wayChanges) await t.test(change.label, () => checkWayChange(change, root, pane));
  });
});
