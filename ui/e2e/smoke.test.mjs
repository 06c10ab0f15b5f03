// Proves the browser runner works here: the built interface loads in Debian's Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';
import { launchBrowser, repoRoot } from './harness.mjs';

const dist = process.env.KORVEL_UI_DIST ?? join(repoRoot, 'build', 'debug', 'ui-dist');

test('the built interface loads in headless Chromium', async () => {
  const server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    try {
      const body = await readFile(join(dist, path));
      const type = path.endsWith('.js') ? 'text/javascript' : path.endsWith('.html') ? 'text/html' : 'application/octet-stream';
      response.writeHead(200, { 'content-type': type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    assert.equal(await page.title(), 'Korvel');
    await page.waitForSelector('#app section[aria-label="left pane"]');
    await page.waitForSelector('#app section[aria-label="right pane"]');
  } finally {
    await browser.close();
    server.close();
  }
});
