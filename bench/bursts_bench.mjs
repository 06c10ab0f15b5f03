// Bursts and large batches with the interface open in Chromium against `korvel --serve`, the back
// end's resident memory sampled throughout. Prints every goal with its figure and whether it is
// met. Run by hand after a release build:
//   scripts/build release && KORVEL_BIN=build/release/app/korvel node bench/bursts_bench.mjs
//
// Measured side by side, release builds run in turn, three runs each, medians (load 1.9–4.0 of 15
// cores, shared machine; only the ratios count):
//                                       before            after
//   cp -r of 20,000 files               0.31 s            0.30 s
//   F5 of 20,000 into a shown folder    0.94 s (2.94 ×)   0.62 s (2.05 ×; runs 2.03–2.16 ×)
//     back end's growth meanwhile       100 MB            43 MB
//   F6 / Delete / Ctrl+Z, 20,000        0.67 / 0.88 / 0.74 s   0.50 / 0.73 / 0.71 s
//   100,000 made, shown after the last  0.38 s, +161 MB   0.27 s, +159 MB
// Where F5's time went before: the watcher's thread woke for every event, so the copying thread
// paid a wake-up per file; the finished job's 60,000 paths were built as values, copied whole
// into the message and dumped (35–45 ms on the job's thread before the page heard of the end);
// the sources' pane was listed before the destination's, and a refresh under way (begun before
// the last file) was waited out before the listing that shows them. What is left is the engine:
// for 20,000 files of one byte its job takes 1.4–1.6 × cp -r alone (15 system calls a file
// against cp's 13: five stats, O_TMPFILE and linkat, utimensat), the listing of 20,000 entries
// after the end (about 50 ms in the back end, 75 ms in the page) and start_job's 1 MB request.
// Then, with the engine's own per-file cost cut (files written unnamed and linked in, 12 calls a
// file), TCP_NODELAY on the page's connection (an event after an answer had waited up to 40 ms for
// the page's delayed acknowledgement: a one-file job took 46 ms to be heard of, now 2-3 ms), the
// selection one set replaced whole and F5 taking paths without making 20,000 entries: F5 of 20,000
// 0.50-0.58 s against cp -r's 0.25-0.27 s, 1.84 / 2.28 / 2.03 × in three runs (median 2.03 ×, load
// 1.0-1.4), +45-54 MB; every other goal met. Its time now (one run, page clock): the selection and
// the undo look-up 40 ms, start_job to job-started 40 ms, the job 400 ms (the engine alone takes
// 330 ms for these files; a listing caused by the watcher runs beside it), the listing that shows
// the files 55 ms and drawing them some 30 ms.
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
    { timeout, polling: 20 },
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
