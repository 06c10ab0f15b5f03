import { describe, expect, it } from 'vitest';
import { conflictText, entryLine, jobCurrentText, jobFill, jobStatusText, offersApplyToAll } from '../../src/main/dialogs/job-texts';
import type { Progress } from '../../src/main/stores/job-events';
import type { JobRecord } from '../../src/main/stores/jobs.svelte';
import type { Entry } from '../../src/shared/types';

const progress = (change: Partial<Progress>): Progress => ({
  totalItems: 3,
  doneItems: 1,
  totalBytes: 12_000_000,
  doneBytes: 1_500_000,
  current: 'a.txt',
  ...change,
});

function entry(change: Partial<Entry>): Entry {
  return {
    name: 'a.txt',
    path: '/d/a.txt',
    kind: 'file',
    size: 1200,
    modified: null,
    created: null,
    hidden: false,
    symlink: false,
    readonly: false,
    extension: 'txt',
    ...change,
  };
}

function job(change: Partial<JobRecord>): JobRecord {
  return {
    id: 1,
    kind: 'copy',
    sources: ['/s/a.txt'],
    destination: '/d',
    progress: null,
    conflict: null,
    status: 'running',
    error: null,
    shown: true,
    ...change,
  };
}

const conflict = { source: entry({}), target: entry({}) };

describe('a job card', () => {
  it.each([
    ['done, whatever else', job({ status: 'done', conflict, progress: progress({}) }), 'Done', 1],
    ['stopped', job({ status: 'cancelled', progress: progress({}) }), 'Stopped', 1_500_000 / 12_000_000],
    ['waiting on a question', job({ conflict, progress: progress({}) }), 'Waiting for your answer…', 0.125],
    ['before the first report', job({}), 'Preparing…', 0],
    ['a copy with bytes', job({ progress: progress({}) }), '1.5 MB of 12 MB', 0.125],
    ['a copy of empty folders', job({ progress: progress({ totalBytes: 0, doneBytes: 0, totalItems: 4, doneItems: 1 }) }), '1 of 4', 0.25],
    ['a delete counts items, whatever bytes it reports', job({ kind: 'delete', progress: progress({}) }), '1 of 3', 0.125],
    ['a trash counts items', job({ kind: 'trash', progress: progress({ totalBytes: 0, doneBytes: 0 }) }), '1 of 3', 1 / 3],
    ['the first report of nothing', job({ progress: progress({ totalItems: 0, doneItems: 0, totalBytes: 0, doneBytes: 0 }) }), '0 of 0', 0],
    ['more bytes than counted', job({ progress: progress({ doneBytes: 13_000_000 }) }), '13 MB of 12 MB', 1],
    ['thousands of items', job({ kind: 'delete', progress: progress({ totalItems: 12_000, doneItems: 1_500 }) }), `${(1500).toLocaleString()} of ${(12000).toLocaleString()}`, 0.125],
  ])('%s', (_label, record, text, fill) => {
    expect(jobStatusText(record)).toBe(text);
    expect(jobFill(record)).toBeCloseTo(fill);
  });
});

describe('the item a job card names', () => {
  const asked = { source: entry({ name: 'b.txt', path: '/s/b.txt' }), target: entry({ name: 'b.txt', path: '/d/b.txt' }) };
  it.each([
    ['the last report’s item', job({ progress: progress({}) }), 'a.txt'],
    ['the item a pending question is about', job({ progress: progress({}), conflict: asked }), 'b.txt'],
    ['a question before the first report', job({ conflict: asked }), 'b.txt'],
    ['nothing before the first report', job({}), ''],
    ['nothing once the job has ended', job({ status: 'done', progress: progress({}) }), ''],
  ])('%s', (_label, record, text) => {
    expect(jobCurrentText(record)).toBe(text);
  });
});

describe('the conflict question', () => {
  it.each([
    ['a folder', '/Users/me/Documents', '“Documents” already has'],
    ['the root', '/', '“/” already has'],
    ['a folder written with a slash', '/srv/', '“srv” already has'],
    ['no destination', null, 'The destination already has'],
  ])('names %s', (_label, destination, start) => {
    expect(conflictText(destination)).toBe(
      `${start} an item with this name. Replace it, skip this item, or keep both and give the new one a numbered name.`,
    );
  });

  it('marks only the later of two known, different times', () => {
    const now = new Date(2026, 5, 15, 12, 0).getTime();
    const older = entry({ modified: new Date(2026, 5, 15, 9, 5).getTime() });
    const newer = entry({ modified: new Date(2026, 5, 15, 10, 30).getTime() });
    const time = (millis: number) => new Date(millis).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
    expect(entryLine(newer, older, now)).toBe(`1.2 KB · Today, ${time(newer.modified!)} · newer`);
    expect(entryLine(older, newer, now)).toBe(`1.2 KB · Today, ${time(older.modified!)}`);
    expect(entryLine(newer, newer, now)).not.toContain('newer');
    expect(entryLine(newer, entry({ modified: null }), now)).not.toContain('newer');
    expect(entryLine(newer, entry({ modified: 0 }), now)).not.toContain('newer');
    expect(entryLine(entry({ kind: 'dir', size: 4096 }), older, now)).toBe('Folder · —');
  });

  it.each([
    ['one source, no report yet', job({}), false],
    ['two sources, no report yet', job({ sources: ['/s/a', '/s/b'] }), true],
    ['one item left', job({ sources: ['/s/a', '/s/b'], progress: progress({ totalItems: 3, doneItems: 2 }) }), false],
    ['two items left', job({ progress: progress({ totalItems: 3, doneItems: 1 }) }), true],
  ])('offers Apply to all with %s: %s', (_label, record, offered) => {
    expect(offersApplyToAll(record)).toBe(offered);
  });
});
