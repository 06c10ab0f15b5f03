import { describe, expect, it } from 'vitest';
import { fittedColumns } from '../../src/main/views/column-fit';

const defaults = { size: 90, modified: 166, kind: 112 };

describe('the columns a pane shows', () => {
  // 20 px of padding, Name's 150 px, then the columns at their widths: 538 px for all four.
  it.each([
    ['a 1280 px window’s pane', 541, defaults, { modified: true, kind: true }],
    ['just room for all', 538, defaults, { modified: true, kind: true }],
    ['a pixel short of Kind', 537, defaults, { modified: true, kind: false }],
    ['just room for Date Modified', 426, defaults, { modified: true, kind: false }],
    ['a pixel short of Date Modified', 425, defaults, { modified: false, kind: false }],
    ['a narrow pane', 221, defaults, { modified: false, kind: false }],
    ['a wide Kind column', 700, { ...defaults, kind: 420 }, { modified: true, kind: false }],
    ['narrow columns', 400, { size: 56, modified: 56, kind: 56 }, { modified: true, kind: true }],
  ])('%s', (_label, width, columns, fitted) => {
    expect(fittedColumns(width, columns)).toEqual(fitted);
  });

});
