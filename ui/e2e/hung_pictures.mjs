// Pictures on a share of a test's own whose opens a fanotify gate holds, previewed in the info
// panel as a user would go through them: shown one after another, each put away for a text, which
// leaves the browser loading every one of them while the share hangs.
import { join } from 'node:path';
import { paneListing, tinyPng, waitFor } from './harness.mjs';
import { gate } from './fanotify_gate.mjs';

// Makes `count` pictures and a text in `folder` of `share` (privateTmpfs) and holds the opens of
// the pictures. Answers the gate (with its `why` where fanotify is unavailable) and the names.
export async function heldPictures(share, folder, count) {
  const names = Array.from({ length: count }, (_, index) => `picture-${String(index).padStart(2, '0')}.png`);
  share.run('/bin/sh', ['-c', 'cd "$1" && shift && for name; do printf %s "$0" | base64 -d > "$name"; done; echo between > between.txt',
    tinyPng.toString('base64'), folder, ...names]);
  return { names, held: await gate(names.map((name) => join(folder, name)), 'open', { enter: share.enter }) };
}

// In `page`, whose left pane shows `folder`: opens the info panel and previews each picture, until
// the browser's connections to the page's address all wait on them.
export async function previewEach(page, folder, { names, held }) {
  await page.getByRole('button', { name: 'Show Preview' }).click();
  const item = (name) => page.locator(`${paneListing('left', folder)} [role="row"][data-path="${join(folder, name)}"]`);
  for (const name of names) {
    await item(name).click();
    await page.locator(`aside[aria-label="Information"] img[src$="${encodeURIComponent(name)}"]`).waitFor({ state: 'attached' });
    await item('between.txt').click();
    await page.locator('aside[aria-label="Information"] pre').waitFor();
  }
  // The browser keeps six connections for an address; the other pictures queue behind them.
  await waitFor(() => held.held() >= 6, 'the browser\u2019s connections to be held', 30000, 20);
}
