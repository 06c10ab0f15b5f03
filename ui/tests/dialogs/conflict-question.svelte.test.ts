import { describe, expect, it } from 'vitest';
import { ConflictQuestion } from '../../src/main/dialogs/conflict-question.svelte';
import { JobsStore } from '../../src/main/stores/jobs.svelte';
import type { UndoStore } from '../../src/main/stores/undo.svelte';
import { createBackendApi } from '../../src/shared/api';
import type { Entry } from '../../src/shared/types';
import { FakeBridge } from '../support/fake-bridge';

const file = (path: string): Entry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'file',
  size: 1,
  modified: 1,
  created: null,
  hidden: false,
  symlink: false,
  readonly: false,
  extension: 'txt',
});

async function setup() {
  const bridge = new FakeBridge();
  const pane = { path: '/elsewhere', refresh: async () => {}, selectPaths: () => {} };
  const jobs = new JobsStore({
    api: createBackendApi(bridge),
    bridge,
    pane: () => pane,
    toast: () => {},
    undo: () => ({}) as UndoStore,
  });
  await jobs.init();
  const started = (id: number, sources: string[]) =>
    bridge.deliver('job-started', { id, kind: 'copy', sources, destination: '/d' });
  const conflict = (id: number, name: string) =>
    bridge.deliver('job-conflict', { id, conflict: { source: file(`/s/${name}`), target: file(`/d/${name}`) } });
  const answers = () => bridge.calls.filter((call) => call.cmd === 'answer_conflict').map((call) => call.args);
  return { jobs, question: new ConflictQuestion(jobs), started, conflict, answers };
}

describe('answering conflicts', () => {
  it('asks jobs in the order they started and unticks Apply to all after each answer', async () => {
    const { question, started, conflict, answers } = await setup();
    started(1, ['/s/a.txt', '/s/b.txt']);
    started(2, ['/s/c.txt', '/s/d.txt']);
    conflict(2, 'c.txt');
    conflict(1, 'a.txt');
    expect(question.job?.id).toBe(1);

    question.applyToAll = true;
    question.answer('replace');
    expect(answers()).toEqual([{ id: 1, decision: { resolution: 'replace', applyToAll: true } }]);
    expect(question.applyToAll).toBe(false);
    expect(question.job?.id).toBe(2);
    expect(question.job?.conflict?.target.path).toBe('/d/c.txt');

    question.answer('keepBoth');
    expect(answers()[1]).toEqual({ id: 2, decision: { resolution: 'keepBoth', applyToAll: false } });
    expect(question.job).toBeNull();
  });

  it.each(['cancel', 'skip', 'replace', 'keepBoth'] as const)('sends %s as the resolution', async (resolution) => {
    const { question, started, conflict, answers } = await setup();
    started(7, ['/s/a.txt', '/s/b.txt']);
    conflict(7, 'a.txt');
    question.answer(resolution);
    expect(answers()).toEqual([{ id: 7, decision: { resolution, applyToAll: false } }]);
  });

  it('never applies to all when the box is not offered', async () => {
    const { question, started, conflict, answers } = await setup();
    started(3, ['/s/a.txt']);
    conflict(3, 'a.txt');
    question.applyToAll = true;
    question.answer('skip');
    expect(answers()).toEqual([{ id: 3, decision: { resolution: 'skip', applyToAll: false } }]);
  });
});
