// Times the interface against the disk, in the serve host (headless Chromium against
// `korvel --serve`), on a folder of 100,000 empty files and one hidden one. Every figure is printed
// beside the raw getdents64 + statx walk of the same folder, measured in the same run, with its
// ratio and its target:
//
//   list_dir answered inside the page            at most 1.5 x the raw walk
//   first rows drawn after Enter in the path bar at most 2 x the raw walk
//   scrolling a page per frame                   p95 at most 17 ms, worst at most 33 ms
//   re-sorted by another column, drawn           at most 1 x the raw walk
//   hidden files shown, drawn                    at most 1 x the raw walk
//
// list_dir is also broken down: the time until the answer's text reaches the page (the back end's
// walk, sort and writing, and the socket), its JSON parse, and the rest (the bridge's settling).
//
// Run after `scripts/build bench`: node bench/browse_bench.mjs
// KORVEL_BIN picks another korvel (the bench build's by default), KORVEL_BENCH_ENTRIES another size,
// KORVEL_BENCH_RUNS how many times each timed step runs (the median is printed).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeTempHome, repoRoot, startServe } from '../ui/e2e/harness.mjs';

const count = Number(process.env.KORVEL_BENCH_ENTRIES ?? 100_000);
const runs = Number(process.env.KORVEL_BENCH_RUNS ?? 5);
const benchBuild = join(repoRoot, 'build', 'bench');
if (!process.env.KORVEL_BIN && existsSync(join(benchBuild, 'app', 'korvel'))) {
  process.env.KORVEL_BIN = join(benchBuild, 'app', 'korvel');
}
const rawWalkBinary = join(benchBuild, 'bench', 'korvel_raw_walk');
if (!existsSync(rawWalkBinary)) throw new Error('korvel_raw_walk is not built; run scripts/build bench first');

const home = makeTempHome();
const big = join(home.home, 'big');
mkdirSync(big);
for (let index = 0; index < count; index += 1) writeFileSync(join(big, `f${String(index).padStart(6, '0')}.dat`), '');
writeFileSync(join(big, '.hidden'), '');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rawWalk = () => Number(execFileSync(rawWalkBinary, [big, '9'], { encoding: 'utf8' }).split(' ')[0]);

// Before the page's own scripts: notes when a large message text starts and ends its JSON parse,
// and when each list_dir answer settles, so that a step can wait for the frame after it.
function instrument() {
  const parse = JSON.parse;
  window.__bench = { parses: [], settled: [] };
  JSON.parse = function (text, reviver) {
    if (typeof text !== 'string' || text.length < 1_000_000) return parse.call(this, text, reviver);
    const started = performance.now();
    const value = parse.call(this, text, reviver);
    window.__bench.parses.push({ started, ended: performance.now(), length: text.length });
    return value;
  };
  let shell;
  Object.defineProperty(window, '__KORVEL__', {
    configurable: true,
    get: () => shell,
    set(value) {
      const invoke = value.invoke;
      value.invoke = (cmd, args) => {
        const answer = invoke.call(value, cmd, args);
        if (cmd === 'list_dir') answer.then(() => window.__bench.settled.push({ path: args.path, at: performance.now() }), () => {});
        return answer;
      };
      shell = value;
    },
  });
}

const serve = await startServe(home.env);
const browser = await launchBrowser();
const results = [];
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.addInitScript(instrument);
  await page.goto(serve.url);
  const grid = `[role="grid"][data-pane="left"]`;
  await page.waitForSelector(`${grid}[data-dir="${home.home}"]`);

  const walk = [];
  for (let run = 0; run < runs; run += 1) walk.push(rawWalk());

  // list_dir alone, inside the page.
  const calls = [];
  for (let run = 0; run < runs; run += 1) {
    calls.push(
      await page.evaluate(async (path) => {
        window.__bench.parses.length = 0;
        const sort = { key: 'name', descending: false, foldersFirst: true };
        const started = performance.now();
        const listing = await window.__KORVEL__.invoke('list_dir', { path, sort, showHidden: false });
        const ended = performance.now();
        const parsed = window.__bench.parses.at(-1);
        return {
          total: ended - started,
          arrived: parsed ? parsed.started - started : NaN,
          parse: parsed ? parsed.ended - parsed.started : NaN,
          bytes: parsed ? parsed.length : NaN,
          entries: listing.entries.length,
        };
      }, big),
    );
  }
  const listDir = median(calls.map((call) => call.total));
  const byTotal = [...calls].sort((a, b) => a.total - b.total)[Math.floor(calls.length / 2)];

  // From Enter in the path bar to the first rows drawn; back home between runs.
  const drawnRuns = [];
  for (let run = 0; run < runs; run += 1) {
    const bar = page.locator('section[aria-label="left pane"] [role="navigation"]');
    const box = await bar.boundingBox();
    await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
    const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
    await field.fill(run % 2 === 0 ? big : home.home);
    const target = run % 2 === 0 ? big : home.home;
    const time = await page.evaluate(
      ({ path, grid }) =>
        new Promise((done) => {
          const started = performance.now();
          const selector = `${grid}[data-dir="${path}"] [role="row"]`;
          const look = () => {
            if (document.querySelector(selector)) done(performance.now() - started);
            else requestAnimationFrame(look);
          };
          const input = document.querySelector('section[aria-label="left pane"] input[aria-label="Location"]');
          input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
          requestAnimationFrame(look);
        }),
      { path: target, grid },
    );
    if (target === big) drawnRuns.push(time);
  }
  // End in the big folder.
  await page.waitForSelector(`${grid}[data-dir="${big}"] [role="row"]`);
  const drawn = median(drawnRuns);

  // A page per frame, from the top to the last row.
  const frames = await page.evaluate(
    (grid) =>
      new Promise((done) => {
        const list = document.querySelector(grid);
        list.scrollTop = 0;
        const times = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          times.push(now - last);
          last = now;
          if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
            done(times.slice(1));
            return;
          }
          list.scrollTop += list.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    grid,
  );
  frames.sort((a, b) => a - b);
  const worst = frames.at(-1) ?? 0;
  const p95 = frames[Math.floor(frames.length * 0.95)] ?? 0;

  // A click that reloads the listing, until the frame after its answer settled.
  const untilDrawn = (selector) =>
    page.evaluate(
      ({ selector, path }) =>
        new Promise((done) => {
          const before = window.__bench.settled.length;
          const started = performance.now();
          const look = () => {
            if (window.__bench.settled.slice(before).some((settled) => settled.path === path)) {
              requestAnimationFrame(() => done(performance.now() - started));
            } else requestAnimationFrame(look);
          };
          document.querySelector(selector).click();
          requestAnimationFrame(look);
        }),
      { selector, path: big },
    );
  const sorted = [];
  for (let run = 0; run < runs; run += 1) {
    sorted.push(await untilDrawn('section[aria-label="left pane"] .column.modified'));
    await untilDrawn('section[aria-label="left pane"] .column.name');
  }
  const hidden = [];
  for (let run = 0; run < runs; run += 1) {
    const shownAt = await untilDrawn('button[aria-label="Show Hidden Files"]');
    hidden.push(shownAt);
    await untilDrawn('button[aria-label="Hide Hidden Files"]');
  }

  const raw = median(walk);
  const row = (name, value, limit, unit = 'x') => {
    const ratio = value / raw;
    const met = unit === 'x' ? ratio <= limit : value <= limit;
    const figure = unit === 'x' ? `${ratio.toFixed(2)} x raw walk (target ${limit} x)` : `target ${limit} ms`;
    results.push(met);
    console.log(`${name.padEnd(28)}${value.toFixed(1).padStart(8)} ms  ${figure}  ${met ? 'met' : 'NOT MET'}`);
  };
  console.log(`host                        serve (headless Chromium), ${count} entries + 1 hidden`);
  console.log(`raw getdents64+statx walk   ${raw.toFixed(1).padStart(8)} ms`);
  row('list_dir inside the page', listDir, 1.5);
  console.log(
    `  answer reached the page   ${byTotal.arrived.toFixed(1).padStart(8)} ms  (back end and socket, ${(byTotal.bytes / 1e6).toFixed(1)} MB)`,
  );
  console.log(`  JSON parse                ${byTotal.parse.toFixed(1).padStart(8)} ms`);
  console.log(`  settling                  ${(byTotal.total - byTotal.arrived - byTotal.parse).toFixed(1).padStart(8)} ms`);
  row('first rows drawn', drawn, 2);
  row(`scroll p95 (${frames.length} frames)`, p95, 17, 'ms');
  row('scroll worst', worst, 33, 'ms');
  row('sorted by Modified, drawn', median(sorted), 1);
  row('hidden files shown, drawn', median(hidden), 1);
} finally {
  await browser.close();
  await serve.stop();
  home.cleanup();
}
process.exitCode = results.every(Boolean) ? 0 : 1;
