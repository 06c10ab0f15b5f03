// Times the pane against the back end: from navigating to a folder of 100,000 entries until its
// first rows are drawn, beside list_dir's own time in the same run; then scrolls that list page by
// page and reports the longest frame. Run after scripts/build: node bench/browse_bench.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeTempHome, startServe } from '../ui/e2e/harness.mjs';

const count = Number(process.env.KORVEL_BENCH_ENTRIES ?? 100_000);
const home = makeTempHome();
const big = join(home.home, 'big');
mkdirSync(big);
for (let index = 0; index < count; index += 1) writeFileSync(join(big, `f${String(index).padStart(6, '0')}.dat`), '');

const serve = await startServe(home.env);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(serve.url);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);

  const backEnd = await page.evaluate(async (path) => {
    const sort = { key: 'name', descending: false, foldersFirst: true };
    const started = performance.now();
    await window.__KORVEL__.invoke('list_dir', { path, sort, showHidden: false });
    return performance.now() - started;
  }, big);

  const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
  const box = await bar.boundingBox();
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
  await field.fill(big);
  const drawn = await page.evaluate(
    (path) =>
      new Promise((done) => {
        const started = performance.now();
        const selector = `[role="grid"][data-pane="left"][data-dir="${path}"] [role="row"]`;
        const look = () => {
          if (document.querySelector(selector)) requestAnimationFrame(() => done(performance.now() - started));
          else requestAnimationFrame(look);
        };
        const input = document.querySelector('section[aria-label="left pane"] input[aria-label="Location"]');
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        look();
      }),
    big,
  );

  const frames = await page.evaluate(
    () =>
      new Promise((done) => {
        const list = document.querySelector('[role="grid"][data-pane="left"]');
        const times = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          times.push(now - last);
          last = now;
          if (list.scrollTop + list.clientHeight >= list.scrollHeight) {
            done(times.slice(1));
            return;
          }
          list.scrollTop += list.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  frames.sort((a, b) => a - b);
  const worst = frames.at(-1) ?? 0;
  const p95 = frames[Math.floor(frames.length * 0.95)] ?? 0;
  console.log(`entries            ${count}`);
  console.log(`list_dir           ${backEnd.toFixed(1)} ms`);
  console.log(`first rows drawn   ${drawn.toFixed(1)} ms (${(drawn / backEnd).toFixed(2)} x list_dir; target under 2 x)`);
  console.log(`scroll pages       ${frames.length} frames, p95 ${p95.toFixed(1)} ms, worst ${worst.toFixed(1)} ms (target under 16 ms)`);
} finally {
  await browser.close();
  await serve.stop();
  home.cleanup();
}
