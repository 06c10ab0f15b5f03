import { formatCount } from '../../shared/format';
import type { RenamePreview, RenameRule } from '../../shared/types';

// The batch-rename form, the rule it sends and the texts the dialog derives from a preview.

export type RenameMode = 'replace' | 'add' | 'format' | 'case';
export type RenameScope = 'whole' | 'name' | 'extension';
export type TextCase = 'lower' | 'upper' | 'title' | 'sentence';

export interface RenameForm {
  mode: RenameMode;
  find: string;
  replace: string;
  regex: boolean;
  caseSensitive: boolean;
  scope: RenameScope;
  text: string;
  at: 'start' | 'end';
  pattern: string;
  // Number fields hold whatever the input gives: a number, or nothing while it is empty.
  start: number | string | null | undefined;
  step: number | string | null | undefined;
  digits: number | string | null | undefined;
  textCase: TextCase;
  caseScope: RenameScope;
}

export const initialForm: Readonly<RenameForm> = {
  mode: 'replace',
  find: '',
  replace: '',
  regex: false,
  caseSensitive: false,
  scope: 'whole',
  text: '',
  at: 'end',
  pattern: '{name} {n}',
  start: 1,
  step: 1,
  digits: 0,
  textCase: 'title',
  caseScope: 'name',
};

// What the next dialog starts from: the form of the last successful rename, for the window's life.
let remembered: RenameForm = { ...initialForm };

export function rememberedForm(): RenameForm {
  return { ...remembered };
}

export function rememberForm(form: RenameForm): void {
  remembered = { ...form };
}

export function forgetRememberedForm(): void {
  remembered = { ...initialForm };
}

// The typed number cut to an integer; anything that is not a finite number counts as 0.
export function integerOf(value: unknown): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(number)) return 0;
  return Math.trunc(number) + 0;
}

export function ruleOf(form: RenameForm): RenameRule {
  switch (form.mode) {
    case 'replace':
      return {
        kind: 'replace',
        find: form.find,
        replace: form.replace,
        regex: form.regex,
        caseSensitive: form.caseSensitive,
        scope: form.scope,
      };
    case 'add':
      return { kind: 'add', text: form.text, at: form.at };
    case 'format':
      return {
        kind: 'format',
        pattern: form.pattern,
        start: integerOf(form.start),
        step: integerOf(form.step),
        digits: Math.min(9, Math.max(0, integerOf(form.digits))),
      };
    case 'case':
      return { kind: 'case', case: form.textCase, scope: form.caseScope };
  }
}

export interface Highlighted {
  prefix: string;
  middle: string;
  suffix: string;
}

// The new name split around what differs from the old one: the longest common prefix, then the
// longest common suffix of what is left of both. Counted in code points, so a surrogate pair is
// never cut in two.
export function highlight(oldName: string, newName: string): Highlighted {
  const before = Array.from(oldName);
  const after = Array.from(newName);
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix += 1;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  )
    suffix += 1;
  return {
    prefix: after.slice(0, prefix).join(''),
    middle: after.slice(prefix, after.length - suffix).join(''),
    suffix: after.slice(after.length - suffix).join(''),
  };
}

export interface RenameStatus {
  text: string;
  danger: boolean;
}

export function problemRows(rows: readonly RenamePreview[]): RenamePreview[] {
  return rows.filter((row) => row.problem !== null);
}

export function changedRows(rows: readonly RenamePreview[]): RenamePreview[] {
  return rows.filter((row) => row.newName !== row.name);
}

export function renameStatus(rows: readonly RenamePreview[], error: string | null): RenameStatus {
  if (error !== null) return { text: error, danger: true };
  const problems = problemRows(rows);
  if (problems.length > 0)
    return { text: `${formatCount(problems.length, 'name')} can’t be used: ${problems[0].problem}.`, danger: true };
  const changes = changedRows(rows).length;
  if (changes === 0) return { text: 'No names change yet.', danger: false };
  return { text: `${formatCount(changes, 'item')} will be renamed.`, danger: false };
}

export interface Inserted {
  text: string;
  caret: number;
}

// The pattern with a token put over the selection (at the end without one), and the caret after it.
export function insertToken(pattern: string, token: string, selection: { start: number; end: number } | null): Inserted {
  const start = selection ? Math.min(selection.start, selection.end) : pattern.length;
  const end = selection ? Math.max(selection.start, selection.end) : pattern.length;
  return { text: pattern.slice(0, start) + token + pattern.slice(end), caret: start + token.length };
}
