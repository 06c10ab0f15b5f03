import { describe, expect, it } from 'vitest';
import { highlight, initialForm, insertToken, renameStatus, ruleOf } from '../../src/main/dialogs/rename-form';
import type { RenameForm } from '../../src/main/dialogs/rename-form';
import type { RenamePreview } from '../../src/shared/types';

const format = (change: Partial<RenameForm>) => ruleOf({ ...initialForm, mode: 'format', ...change });

describe('the rule sent for the form', () => {
  it.each([
    ['a negative step', { step: -5 }, { step: -5 }],
    ['an empty step', { step: null }, { step: 0 }],
    ['an empty text', { start: '' }, { start: 0 }],
    ['a fraction', { start: '2.7' }, { start: 2 }],
    ['a negative fraction', { start: -0.5 }, { start: 0 }],
    ['not a number', { step: 'x' }, { step: 0 }],
    ['too many digits', { digits: 12 }, { digits: 9 }],
    ['negative digits', { digits: -1 }, { digits: 0 }],
  ] as [string, Partial<RenameForm>, object][])('%s', (_label, change, expected) => {
    expect(format(change)).toMatchObject(expected);
  });

  it('sends only the fields of the rule shown', () => {
    const form: RenameForm = { ...initialForm, find: 'a', text: 'x', textCase: 'upper' };
    expect(ruleOf(form)).toEqual({ kind: 'replace', find: 'a', replace: '', regex: false, caseSensitive: false, scope: 'whole' });
    expect(ruleOf({ ...form, mode: 'add' })).toEqual({ kind: 'add', text: 'x', at: 'end' });
    expect(ruleOf({ ...form, mode: 'case' })).toEqual({ kind: 'case', case: 'upper', scope: 'name' });
    expect(format({})).toEqual({ kind: 'format', pattern: '{name} {n}', start: 1, step: 1, digits: 0 });
  });
});

describe('highlighting a new name', () => {
  it.each([
    ['an insertion', 'a.txt', 'a 1.txt', ['a', ' 1', '.txt']],
    ['a changed first letter', 'report.txt', 'Report.txt', ['', 'R', 'eport.txt']],
    ['no change', 'same.txt', 'same.txt', ['same.txt', '', '']],
    ['a repeated letter, never counted twice', 'aa', 'aaa', ['aa', 'a', '']],
    ['a shorter name', 'photo-final.jpg', 'photo.jpg', ['photo', '', '.jpg']],
    ['a letter outside the basic plane', 'a😀b', 'a😃b', ['a', '😃', 'b']],
  ])('%s', (_label, before, after, [prefix, middle, suffix]) => {
    expect(highlight(before, after)).toEqual({ prefix, middle, suffix });
  });
});

describe('the status line', () => {
  const row = (name: string, newName: string, problem: string | null = null): RenamePreview => ({
    path: `/f/${name}`,
    name,
    newName,
    problem,
  });
  const clash = 'another item gets the same name';

  it.each([
    ['nothing answered yet', [], null, 'No names change yet.', false],
    ['no change', [row('a', 'a')], null, 'No names change yet.', false],
    ['changes', [row('a', 'b'), row('c', 'c'), row('d', 'e')], null, '2 items will be renamed.', false],
    ['one change', [row('a', 'b')], null, '1 item will be renamed.', false],
    ['problems before changes', [row('a', 'x', clash), row('b', 'x', clash)], null, `2 names can’t be used: ${clash}.`, true],
    ['the first problem in row order', [row('a', 'b'), row('c', '', 'not a valid name'), row('d', 'x', clash)], null, '2 names can’t be used: not a valid name.', true],
    ['an error before everything', [row('a', 'x', clash)], 'Items on a server can’t be renamed here', 'Items on a server can’t be renamed here', true],
  ] as [string, RenamePreview[], string | null, string, boolean][])('%s', (_label, rows, error, text, danger) => {
    expect(renameStatus(rows, error)).toEqual({ text, danger });
  });
});

describe('inserting a token into the pattern', () => {
  it.each([
    ['at the caret', 'ab', { start: 1, end: 1 }, 'a{n}b', 4],
    ['over the selection', 'a-x-b', { start: 1, end: 4 }, 'a{n}b', 4],
    ['over a selection made backwards', 'a-x-b', { start: 4, end: 1 }, 'a{n}b', 4],
    ['at the end without a field', 'ab', null, 'ab{n}', 5],
  ])('%s', (_label, pattern, selection, text, caret) => {
    expect(insertToken(pattern, '{n}', selection)).toEqual({ text, caret });
  });
});
