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
// the browser's connections to the page's address all wait on them. The share's disk lets only a
// few of its opens run at once and keeps the others waiting in its queue, so fewer opens are held
// than the browser has pictures under way: more pictures under way than the browser keeps
// connections is what holds them all. The text's own preview waits on that disk too.
export async function previewEach(page, folder, { names, held }) {
  const underWay = new Set();
  const picture = (request) => request.url().includes('/local') && names.some((name) => request.url().includes(encodeURIComponent(name)));
  page.on('request', (request) => picture(request) && underWay.add(request));
  for (const ended of ['requestfinished', 'requestfailed']) page.on(ended, (request) => underWay.delete(request));
  await page.getByRole('button', { name: 'Show Preview' }).click();
  const item = (name) => page.locator(`${paneListing('left', folder)} [role="row"][data-path="${join(folder, name)}"]`);
  for (const name of names) {
    await item(name).click();
    const shown = page.locator(`aside[aria-label="Information"] img[src$="${encodeURIComponent(name)}"]`);
    await shown.waitFor({ state: 'attached' });
    await item('between.txt').click();
    await shown.waitFor({ state: 'detached' });
  }
  // The browser keeps six connections for an address; the other pictures queue behind them.
  await waitFor(() => held.held() >= 1 && underWay.size > 6, 'the browser\u2019s connections to be held', 30000, 20);
}
