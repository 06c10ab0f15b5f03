// A copy job through `korvel --serve` in Chromium: the conflict question, its answer, the end;
// and a cancel while a question waits.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, launchBrowser, makeTempHome, startServe } from './harness.mjs';

let home;
let serve;
let browser;
let page;
let context;

before(async () => {
  home = makeTempHome();
  serve = await startServe(home.env);
  browser = await launchBrowser();
  context = await browser.newContext();
  page = await context.newPage();
  await page.goto(serve.url);
  await page.waitForFunction(() => window.__KORVEL__ !== undefined);
  // Every job event, in the order the page heard them.
  await page.evaluate(async () => {
    window.jobEvents = [];
    for (const name of ['job-started', 'job-progress', 'job-conflict', 'job-finished']) {
      await window.__KORVEL__.listen(name, (payload) => window.jobEvents.push({ name, payload }));
    }
  });
}, { timeout: hookTimeout });

after(async () => {
  await context?.close();
  await browser?.close();
  await serve?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

function folder(...parts) {
  const path = join(home.env.HOME, ...parts);
  mkdirSync(path, { recursive: true });
  return path;
}

async function waitForEvent(id, name) {
  const handle = await page.waitForFunction(
    ([jobId, eventName]) => window.jobEvents.find((event) => event.name === eventName && event.payload.id === jobId)?.payload,
    [id, name],
    { timeout: 20000 },
  );
  return handle.jsonValue();
}

function startJob(spec) {
  return page.evaluate((jobSpec) => window.__KORVEL__.invoke('start_job', { spec: jobSpec }), spec);
}

test('a copy asks about a conflict, keeps both when told and reports its outcome', async () => {
  const source = folder('keep', 'src');
  const destination = folder('keep', 'dst');
  writeFileSync(join(source, 'report.txt'), 'new');
  writeFileSync(join(destination, 'report.txt'), 'old');

  const id = await startJob({ kind: 'copy', sources: [join(source, 'report.txt')], destination, conflict: 'ask' });
  const started = await waitForEvent(id, 'job-started');
  assert.deepEqual(started, { id, kind: 'copy', sources: [join(source, 'report.txt')], destination });
  const conflict = await waitForEvent(id, 'job-conflict');
  assert.equal(conflict.conflict.source.path, join(source, 'report.txt'));
  assert.equal(conflict.conflict.target.path, join(destination, 'report.txt'));

  await page.evaluate((jobId) => window.__KORVEL__.invoke('answer_conflict', { id: jobId, decision: { resolution: 'keepBoth' } }), id);
  const finished = await waitForEvent(id, 'job-finished');
  assert.equal(finished.status, 'done');
  assert.equal(finished.error, null);
  assert.deepEqual(finished.outcome.created, [join(destination, 'report 2.txt')]);
  assert.deepEqual(finished.outcome.placed, [{ from: join(source, 'report.txt'), to: join(destination, 'report 2.txt') }]);
  assert.equal(readFileSync(join(destination, 'report.txt'), 'utf8'), 'old');
  assert.equal(readFileSync(join(destination, 'report 2.txt'), 'utf8'), 'new');
});

test('cancel_job ends a job that waits for an answer', async () => {
  const source = folder('cancel', 'src');
  const destination = folder('cancel', 'dst');
  writeFileSync(join(source, 'a.txt'), 'new');
  writeFileSync(join(destination, 'a.txt'), 'old');

  const id = await startJob({ kind: 'move', sources: [join(source, 'a.txt')], destination });
  await waitForEvent(id, 'job-conflict');
  await page.evaluate((jobId) => window.__KORVEL__.invoke('cancel_job', { id: jobId }), id);
  const finished = await waitForEvent(id, 'job-finished');
  assert.deepEqual(finished, { id, status: 'cancelled', error: null, outcome: null });
  assert.ok(existsSync(join(source, 'a.txt')));
  assert.equal(readFileSync(join(destination, 'a.txt'), 'utf8'), 'old');
});
