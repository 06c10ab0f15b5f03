// @vitest-environment jsdom
// Effects run only in a browser-like environment.
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BatchRename, previewDelayMs } from '../../src/main/dialogs/batch-rename.svelte';
import { forgetRememberedForm, rememberedForm } from '../../src/main/dialogs/rename-form';
import type { UndoAction } from '../../src/main/stores/undo.svelte';
import type { RenamePreview, RenameRule, Renamed } from '../../src/shared/types';

interface Request {
  rule: RenameRule;
  answer(rows: RenamePreview[]): void;
  fail(message: string): void;
}

function setup(paths = ['/f/a.txt', '/f/b.txt']) {
  const previews: Request[] = [];
  const applies: { paths: string[]; rule: RenameRule }[] = [];
  let applyAnswer: () => Promise<Renamed[]> = async () => [];
  const undo: UndoAction[] = [];
  const pane = { refreshed: 0, selected: [] as string[][] };
  let closed = 0;
  const dialog = new BatchRename('right', paths, {
    api: {
      renamePreview: (_paths, rule) =>
        new Promise((resolve, reject) =>
          previews.push({ rule, answer: resolve, fail: (message) => reject({ code: 'other', message }) }),
        ),
      renameApply: (sent, rule) => {
        applies.push({ paths: sent, rule });
        return applyAnswer();
      },
    },
    pushUndo: (action) => void undo.push(action),
    pane: (side) => {
      expect(side).toBe('right');
      return {
        refresh: async () => void (pane.refreshed += 1),
        selectPaths: (selected) => void pane.selected.push(selected),
      };
    },
    close: () => void (closed += 1),
  });
  const stop = dialog.follow();
  flushSync();
  return {
    dialog,
    previews,
    applies,
    undo,
    pane,
    stop,
    closed: () => closed,
    answerApply: (body: () => Promise<Renamed[]>) => void (applyAnswer = body),
  };
}

const row = (name: string, newName: string, problem: string | null = null): RenamePreview => ({
  path: `/f/${name}`,
  name,
  newName,
  problem,
});

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  forgetRememberedForm();
});
afterEach(() => vi.useRealTimers());

describe('the live preview', () => {
  it('asks 90 ms after opening and once for two quick changes', async () => {
    const { dialog, previews, stop } = setup();
    await vi.advanceTimersByTimeAsync(previewDelayMs - 1);
    expect(previews).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(previews.map((request) => request.rule.kind)).toEqual(['replace']);

    dialog.form.find = 'a';
    flushSync();
    await vi.advanceTimersByTimeAsync(50);
    dialog.form.find = 'ab';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    expect(previews).toHaveLength(2);
    expect(previews[1].rule).toMatchObject({ kind: 'replace', find: 'ab' });

    // A field that the shown rule does not use asks nothing.
    dialog.form.text = 'x';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs * 2);
    expect(previews).toHaveLength(2);
    stop();
  });

  it('uses only the newest answer, and keeps the rows when the newest fails', async () => {
    const { dialog, previews, stop } = setup();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    dialog.form.find = 'a';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    previews[1].answer([row('a.txt', '.txt'), row('b.txt', 'b.txt')]);
    await settle();
    previews[0].answer([row('a.txt', 'stale.txt'), row('b.txt', 'stale.txt')]);
    await settle();
    expect(dialog.rows.map((item) => item.newName)).toEqual(['.txt', 'b.txt']);
    expect(dialog.status.text).toBe('1 item will be renamed.');
    expect(dialog.canRename).toBe(true);

    dialog.form.regex = true;
    dialog.form.find = '(';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    previews[2].fail('The pattern is not valid: missing )');
    await settle();
    expect(dialog.rows.map((item) => item.newName)).toEqual(['.txt', 'b.txt']);
    expect(dialog.status).toEqual({ text: 'The pattern is not valid: missing )', danger: true });
    expect(dialog.canRename).toBe(false);

    dialog.form.find = '(a)';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    previews[3].answer([row('a.txt', '.txt'), row('b.txt', 'b.txt')]);
    await settle();
    expect(dialog.error).toBeNull();
    expect(dialog.canRename).toBe(true);
    stop();
  });

  it('asks nothing and ignores a late answer once closed', async () => {
    const { dialog, previews, closed } = setup();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    dialog.form.find = 'a';
    flushSync();
    dialog.cancel();
    expect(closed()).toBe(1);
    await vi.advanceTimersByTimeAsync(previewDelayMs * 2);
    expect(previews).toHaveLength(1);
    previews[0].answer([row('a.txt', 'b.txt')]);
    await settle();
    expect(dialog.rows).toEqual([]);
  });

  it('keeps Rename off while any name has a problem', async () => {
    const { dialog, previews, stop } = setup();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    previews[0].answer([row('a.txt', 'x.txt', 'another item gets the same name'), row('b.txt', 'x.txt', 'another item gets the same name')]);
    await settle();
    expect(dialog.status.text).toBe('2 names can’t be used: another item gets the same name.');
    expect(dialog.canRename).toBe(false);
    stop();
  });
});

describe('applying', () => {
  async function ready(paths?: string[]) {
    const context = setup(paths);
    context.dialog.form.mode = 'add';
    context.dialog.form.text = 'x';
    context.dialog.form.at = 'start';
    flushSync();
    await vi.advanceTimersByTimeAsync(previewDelayMs);
    context.previews.at(-1)!.answer([row('a.txt', 'xa.txt'), row('b.txt', 'xb.txt')]);
    await settle();
    return context;
  }

  it('renames, records one undo step, closes, shows the new names and remembers the form', async () => {
    const { dialog, applies, undo, pane, closed, answerApply } = await ready();
    const renamed = [
      { from: '/f/a.txt', to: '/f/xa.txt' },
      { from: '/f/b.txt', to: '/f/xb.txt' },
    ];
    answerApply(async () => renamed);
    await dialog.apply();
    expect(applies).toEqual([{ paths: ['/f/a.txt', '/f/b.txt'], rule: { kind: 'add', text: 'x', at: 'start' } }]);
    expect(undo).toEqual([{ kind: 'renameMany', items: renamed }]);
    expect(closed()).toBe(1);
    expect(pane).toEqual({ refreshed: 1, selected: [['/f/xa.txt', '/f/xb.txt']] });
    expect(rememberedForm()).toMatchObject({ mode: 'add', text: 'x', at: 'start' });
    expect(dialog.busy).toBe(false);
  });

  it('keeps the dialog, the defaults and the undo stack when the back end refuses', async () => {
    const { dialog, undo, closed, answerApply } = await ready();
    answerApply(() => Promise.reject({ code: 'alreadyExists', message: 'Can’t rename “a.txt”: “xa.txt” already exists' }));
    await dialog.apply();
    expect(dialog.status).toEqual({ text: 'Can’t rename “a.txt”: “xa.txt” already exists', danger: true });
    expect(dialog.canRename).toBe(false);
    expect(dialog.busy).toBe(false);
    expect(undo).toEqual([]);
    expect(closed()).toBe(0);
    expect(rememberedForm().mode).toBe('replace');
    dialog.cancel();
  });

  it('records nothing when nothing was renamed, and a cancelled dialog leaves the defaults alone', async () => {
    const first = await ready();
    first.answerApply(async () => []);
    await first.dialog.apply();
    expect(first.undo).toEqual([]);
    expect(first.closed()).toBe(1);

    const second = setup();
    expect(second.dialog.form).toMatchObject({ mode: 'add', text: 'x' });
    second.dialog.form.text = 'changed';
    second.dialog.cancel();
    expect(rememberedForm().text).toBe('x');
  });

  it('does nothing while renaming is not possible', async () => {
    const { dialog, applies, stop } = setup();
    await dialog.apply();
    expect(applies).toEqual([]);
    stop();
  });
});
