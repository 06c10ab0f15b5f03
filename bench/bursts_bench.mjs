// Bursts and large batches with the interface open in Chromium against `korvel --serve`, the back
// end's resident memory sampled throughout. Prints every goal with its figure and whether it is
// met. Run by hand after a release build:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/bursts_bench.mjs
//
// Measured side by side (release builds of main at cdf2331 and of this code, run in turn, three
// runs each, this bench's own figures; load 2.8-6.2 of 15 cores, a shared machine, so only the
// ratios count):
//                                       before                 after
//   F5 of 20,000 into a shown folder    2.18 / 2.58 / 2.61 ×   2.11 / 1.86 / 2.06 × cp -r (median 2.06 ×)
//                                       (0.71-0.86 s)          (0.57-0.69 s; cp -r 0.31-0.34 s)
//     back end's growth meanwhile       48-59 MB               37-53 MB
//   F6 / Delete / Ctrl+Z, 20,000        0.58-0.67 / 0.81-1.08 / 1.75-2.24 s
//                                                              0.42-0.50 / 0.76-1.06 / 1.51-1.97 s
//   100,000 made, shown after the last  0.28-0.47 s            0.21-0.36 s
// The desktop window (WebKitGTK under Xvfb, painting on the CPU; Ctrl+A and F5 sent through
// WebKitWebDriver, the time from the key to the drawn count in the page): 0.53-0.70 s against cp -r
// 0.32-0.33 s, 1.59 / 1.94 / 2.20 × (load 2.8-5.3); Ctrl+Z took the whole copy away each time.
// Three more of the after build at load 2.4-2.8: 1.77 / 2.00 / 1.73 × (cp -r 0.36-0.47 s), every
// other goal met. Earlier at load 1.1-4.1 it gave 1.66 / 1.72 / 1.80 / 1.88 × in four of seven runs
// and up to 2.35-2.60 × in the others: under 2 × in every run, with room, is not met on this machine.
// Main after this and the desktop's changes were merged, release build, six runs in a row (load
// 1.6-3.9): F5 0.54 / 0.60 / 0.65 / 0.69 / 0.86 / 0.62 s against cp -r 0.33 / 0.35 / 0.32 / 0.46 /
// 0.29 / 0.31 s: 1.63 / 1.71 / 2.04 / 1.49 / 2.99 / 1.99 ×, median 1.85 ×; +37-52 MB; every other
// goal met in every run. Each ratio rests on one cp -r and one F5, so a slow one on either side
// (the 0.86 s, the 0.29 s) swings it by half.
// Where F5's time went (page and back-end time stamps, perf and strace of the back end):
// - The page took 25-33 ms from the key to its first request: the selection's paths were made and
//   looked up for every row three times (the targets, the footer's size, the next reload) and the
//   undo look-up made a target path and a set entry per source. The selected rows and their paths
//   are now kept with the selection they belong to, and the look-up goes through the sources only
//   when the destination holds folders: under 2 ms.
// - The watcher's news during the job listed the shown folder two or three times (4 MB each, its
//   drawing in the page, the last listing racing the one after the end). While a job changes a
//   shown folder that news now waits for the job's end, unless a second has passed since the start
//   or the last such listing: one listing for this job.
// - After the end, the 3 MB outcome (20,000 placed pairs and created paths) took 25-30 ms to reach
//   the page before the listing was asked for. The engine's last report (every item done, none in
//   work) now starts that listing; the end waits for it and selects the new items in it. The
//   page's shell fetches large texts one at a time in order, so the listing's 4 MB still arrive
//   after the outcome; only its 20-25 ms in the back end overlap.
// - start_job to the job's thread: 1 MB sent by the page 6-10 ms, parsed 6 ms (nlohmann; the
//   bridge's builder is not the cost), the arguments 3-5 ms (each source was copied once more by
//   the U+FFFD check; now moved through), "job-started" 4 ms. No stat per source is made there.
// - What is left is the engine: 11 calls a file against cp's 13, but O_TMPFILE and linkat (nothing
//   under its real name before it is whole) cost 20 % over a plain create, and the times 2 %;
//   alone it is 1.2-1.5 × cp -r for these files. Two to four threads copying into one folder gave
//   only 10-20 % (the folder's lock and the journal), not worth a second writer.
// - The tools and each step start after a sync, and the panes are looked at every frame (they
//   were every 20 ms, which added up to 20 ms to each step).
// On another machine (its disk some 3 x slower: cp -r of the 20,000 files 0.96-1.42 s, mv
// 0.64-0.78 s), release builds, load 0.5-4.8, three runs and two: F5 1.74-2.18 s, 1.31-1.90 x cp -r
// (+38-44 MB); F6 1.01-1.31 s; Delete 2.17-2.65 s; 100,000 made shown 0.47-0.59 s after the last;
// every goal met but Ctrl+Z: 4.40-4.84 s against its 3 s, as for the build before this session's
// changes (4.76 s). Putting back 20,000 items alone, no interface (the engine in a loop): 4.55 s,
// of which removing their 20,000 ".trashinfo" records is 3.3-3.9 s: deleting small files costs
// that file system 135-165 us each (2.7-3.2 s for 20,000 files of 80 bytes in a plain loop, 2.1-2.5
// s on 4-8 threads: it serialises them; 0.3 s for 20,000 empty ones, so it is the freeing of each
// file's block). The records must go with their items, so that is left;
// what was cut is the rest: the Trash's folders are opened once for a whole batch, and a record is
// read only for a name that shows U+FFFD (only then do its bytes differ from the name): 4.0-4.1 s.
// That file system is ext4 mounted with "discard": each freed block is discarded on the disk,
// which is what a record's removal costs there. Put back now answers once the items are back and
// removes their records after the answer, on the blocking pool; until then each record keeps its
// name taken in the Trash, so nothing else is trashed under it meanwhile. With the records left
// in place Ctrl+Z took 1.24 s, and with their removal after the answer 1.10 / 1.33 / 1.28 s
// (against 4.52 s before, load 0.9-2.4); F5 1.29 / 2.20 / 1.70 x cp -r (cp -r 1.08-1.48 s), every
// other goal met in all three runs. A program that quits within those seconds leaves the rest of
// the records behind without their items; a Trash is listed by its "files" folder, so none shows.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeTempHome, startServe } from '../ui/e2e/harness.mjs';

const MB = 1024 * 1024;
const batch = Number(process.env.KORVEL_BENCH_BATCH ?? 20_000);
const burst = 10_000;
const huge = Number(process.env.KORVEL_BENCH_HUGE ?? 100_000);

const home = makeTempHome();
const folder = (name) => {
  const path = join(home.home, name);
  mkdirSync(path, { recursive: true });
  return path;
};
const make = (path, count, prefix = 'f') => {
  for (let index = 0; index < count; index += 1) writeFileSync(join(path, `${prefix}${String(index).padStart(6, '0')}.jpg`), 'x');
};

// The plain tools' times for the same files, each on a fresh copy.
function toolTimes() {
  const source = folder('tool-source');
  make(source, batch);
  const time = (work) => {
    execFileSync('sync');
    const started = performance.now();
    work();
    return (performance.now() - started) / 1000;
  };
  const copied = folder('tool-copy');
  const cp = time(() => execFileSync('cp', ['-r', `${source}/.`, copied]));
  const moved = folder('tool-moved');
  const names = execFileSync('ls', [copied], { encoding: 'utf8', maxBuffer: 64 * MB }).trim().split('\n');
  const mv = time(() => execFileSync('mv', ['-t', moved, ...names.map((name) => join(copied, name))]));
  for (const path of [source, copied, moved]) rmSync(path, { recursive: true, force: true });
  return { cp, mv };
}

class Memory {
  constructor(pid) {
    this.pid = pid;
    this.samples = [];
    this.timer = setInterval(() => this.sample(), 50);
  }
  rss() {
    const status = readFileSync(`/proc/${this.pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024;
  }
  sample() {
    try {
      this.samples.push(this.rss());
    } catch {
      this.samples.push(Number.NaN);
    }
  }
  // The peak since `mark` was taken, above the resident size at the mark.
  mark() {
    return { at: this.samples.length, start: this.rss() };
  }
  growth(mark) {
    const peak = Math.max(...this.samples.slice(mark.at), mark.start);
    return peak - mark.start;
  }
  stop() {
    clearInterval(this.timer);
  }
}

const results = [];
function goal(name, figure, met) {
  results.push({ name, figure, met });
  console.log(`${met ? 'met    ' : 'NOT MET'}  ${name}: ${figure}`);
}

const left = folder('left');
const right = folder('right');
const tools = toolTimes();
console.log(`cp -r of ${batch} files: ${tools.cp.toFixed(2)} s; mv: ${tools.mv.toFixed(2)} s`);

const serve = await startServe(home.env);
const memory = new Memory(serve.child.pid);
const browser = await launchBrowser();
const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
await context.addInitScript((state) => {
  if (!localStorage.getItem('korvel.state.v1')) localStorage.setItem('korvel.state.v1', JSON.stringify(state));
}, { left: { path: left }, right: { path: right }, active: 'left' });
const page = await context.newPage();
const counts = (side) => `section[aria-label="${side} pane"] footer .counts`;
const grid = (side) => `[role="grid"][data-pane="${side}"]`;

// Resolves when the pane shows `path` with `count` items, with the time it took from `started`.
async function shown(side, path, count, started, timeout = 120_000) {
  const what = () =>
    page.evaluate(
      ({ selector, countSelector }) => [document.querySelector(selector)?.dataset.dir, document.querySelector(countSelector)?.textContent?.trim()],
      { selector: grid(side), countSelector: counts(side) },
    );
  await page.waitForFunction(
    ({ selector, countSelector, expected }) =>
      document.querySelector(selector) !== null &&
      new RegExp(`(^|of )${expected}s? `).test(`${document.querySelector(countSelector)?.textContent?.trim()} `),
    { selector: `${grid(side)}[data-dir="${path}"]`, countSelector: counts(side), expected: `${count.toLocaleString('en-US')} item` },
    // Looked at before each frame: what a user sees, without a polling interval's lag on top.
    { timeout, polling: 'raf' },
  ).catch(async (error) => {
    throw new Error(`the ${side} pane never showed ${count} items in ${path}; it shows ${JSON.stringify(await what())}`, { cause: error });
  });
  return (performance.now() - started) / 1000;
}

async function goTo(side, path) {
  const bar = page.locator(`section[aria-label="${side} pane"] [role="navigation"]`);
  const box = await bar.boundingBox();
  await bar.click({ position: { x: box.width - 4, y: box.height / 2 } });
  const field = page.locator(`section[aria-label="${side} pane"] input[aria-label="Location"]`);
  await field.fill(path);
  await field.press('Enter');
  await page.waitForSelector(`${grid(side)}[data-dir="${path}"]`);
}

async function focusList(side) {
  await page.locator(grid(side)).click({ position: { x: 200, y: 5 } });
}

// What the page asked and heard, counted in the page.
async function countTraffic() {
  await page.evaluate(async () => {
    const shell = window.__KORVEL__;
    window.traffic = { commands: {}, events: {}, finished: null, started: performance.now() };
    const invoke = shell.invoke.bind(shell);
    shell.invoke = (cmd, args) => {
      window.traffic.commands[cmd] = (window.traffic.commands[cmd] ?? 0) + 1;
      return args === undefined ? invoke(cmd) : invoke(cmd, args);
    };
    for (const name of ['dir-changed', 'job-progress', 'job-started', 'job-finished'])
      await shell.listen(name, () => {
        window.traffic.events[name] = (window.traffic.events[name] ?? 0) + 1;
        if (name === 'job-finished') window.traffic.finished = performance.now();
      });
  });
}

async function traffic() {
  return page.evaluate(() => {
    const seen = window.traffic;
    const result = { commands: seen.commands, events: seen.events, jobEndedAfter: seen.finished && (seen.finished - seen.started) / 1000 };
    window.traffic = { commands: {}, events: {}, finished: null, started: performance.now() };
    return result;
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 2000));

try {
  await page.goto(serve.url);
  await shown('left', left, 0, performance.now());
  await shown('right', right, 0, performance.now());
  await countTraffic();
  const start = memory.rss();
  console.log(`back end at start: ${(start / MB).toFixed(0)} MB`);

  // 1. Another program makes 10,000 files in a shown folder.
  await traffic();
  let mark = memory.mark();
  let started = performance.now();
  make(left, burst, 'b');
  let took = await shown('left', left, burst, started);
  console.log(`           traffic: ${JSON.stringify(await traffic())}`);
  goal(`${burst} files made by another program shown`, `${took.toFixed(2)} s (goal 3 s)`, took <= 3);
  goal('  memory growth during that burst', `${(memory.growth(mark) / MB).toFixed(0)} MB (goal 300 MB)`, memory.growth(mark) <= 300 * MB);
  await settle();
  let after = memory.rss() - mark.start;
  goal('  memory back near its start', `${(after / MB).toFixed(0)} MB above (goal 100 MB)`, after <= 100 * MB);

  // 2. 20,000 selected files: F5, F6, Delete, Ctrl+Z, each into or out of a shown folder.
  const sources = folder('sources');
  make(sources, batch);
  await goTo('left', sources);
  await shown('left', sources, batch, performance.now());
  const limit = (tool) => Math.max(3, 2 * tool);
  const step = async (label, tool, act, side, path, count, { ratioGoal } = {}) => {
    // As before each plain tool: nothing written earlier is still on its way to the disk.
    execFileSync('sync');
    const before = memory.mark();
    await traffic();
    const begun = performance.now();
    await act();
    const seconds = await shown(side, path, count, begun);
    console.log(`           traffic: ${JSON.stringify(await traffic())}`);
    goal(`${batch} files ${label}, done and shown`, `${seconds.toFixed(2)} s (goal ${limit(tool).toFixed(2)} s)`, seconds <= limit(tool));
    if (ratioGoal)
      goal(`  against the plain tool on the same files`, `${(seconds / tool).toFixed(2)} × (goal ${ratioGoal} ×)`, seconds <= ratioGoal * tool);
    goal(`  memory growth while ${label}`, `${(memory.growth(before) / MB).toFixed(0)} MB (goal 300 MB)`, memory.growth(before) <= 300 * MB);
  };
  await focusList('left');
  await page.keyboard.press('Control+a');
  await step('copied with F5', tools.cp, () => page.keyboard.press('F5'), 'right', right, batch, { ratioGoal: 2 });
  await shown('left', sources, batch, performance.now());
  const moved = folder('moved');
  await goTo('left', moved);
  await focusList('right');
  await page.keyboard.press('Control+a');
  await step('moved with F6', tools.mv, () => page.keyboard.press('F6'), 'left', moved, batch);
  await shown('right', right, 0, performance.now());
  await focusList('left');
  await page.keyboard.press('Control+a');
  await step('trashed with Delete', tools.mv, async () => {
    await page.keyboard.press('Delete');
    await page.locator('.korvel-dialog').waitFor();
    await page.keyboard.press('Enter');
  }, 'left', moved, 0);
  await step('put back with Ctrl+Z', tools.mv, () => page.keyboard.press('Control+z'), 'left', moved, batch);

  // 3. 100,000 files made in a shown folder.
  const many = folder('many');
  await goTo('right', many);
  await traffic();
  mark = memory.mark();
  make(many, huge, 'h');
  const lastChange = performance.now();
  took = await shown('right', many, huge, lastChange, 300_000);
  console.log(`           traffic: ${JSON.stringify(await traffic())}`);
  const alive = serve.child.exitCode === null;
  goal(`${huge} files made in a shown folder: still running`, alive ? 'yes' : 'no', alive);
  goal('  shown right after the last change', `${took.toFixed(2)} s (goal 5 s)`, took <= 5);
  // One listing of 100,000 entries on its way (entries, their JSON and its text) is what remains.
  goal('  memory growth, bounded', `${(memory.growth(mark) / MB).toFixed(0)} MB (goal 500 MB)`, memory.growth(mark) <= 500 * MB);
} finally {
  memory.stop();
  await browser.close();
  await serve.stop();
  home.cleanup();
}

const unmet = results.filter((result) => !result.met).length;
console.log(unmet === 0 ? 'every goal met' : `${unmet} goal(s) not met`);
process.exitCode = unmet === 0 ? 0 : 1;
