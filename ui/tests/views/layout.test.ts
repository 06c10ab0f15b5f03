import { describe, expect, it } from 'vitest';
import { columnWidth, previewAt, splitAt, terminalAt } from '../../src/main/common/layout';
import { layoutBounds } from '../../src/main/stores/app.svelte';
import { anchoredTop, filledWindow, rowSlots, rowWindow, scrollForCursor, slotOrder } from '../../src/main/views/virtual-window';

const clampTo = (value: number, [low, high]: readonly [number, number]) => Math.min(high, Math.max(low, value));
const box = (width: number, left = 0, top = 52) => ({ left, top, width, right: left + width });

describe('separator formulas', () => {
  it('keeps the split at 0.5 while the panes have less than 440 px', () => {
    for (const x of [0, 100, 200, 400]) expect(splitAt(x, box(400), null)).toBe(0.5);
  });

  it('keeps each pane 220 px wide with room for both', () => {
    const n = 1000;
    const low = splitAt(0, box(n + 1), null)!;
    const high = splitAt(5000, box(n + 1), null)!;
    expect(low).toBeCloseTo(0.22);
    expect(high).toBeCloseTo(0.78);
    expect(splitAt(500, box(n + 1), null)).toBeCloseTo(0.5);
  });

  it('takes the preview out of the usable width and refuses none', () => {
    expect(splitAt(10, box(300), 298)).toBeNull();
    expect(splitAt(400, box(1265), 264)).toBeCloseTo(0.4);
  });

  it('lets the preview grow only while the panes keep 440 px', () => {
    expect(previewAt(900, box(1000))).toBe(100);
    expect(clampTo(previewAt(0, box(1000)), layoutBounds.preview)).toBe(558);
    expect(clampTo(previewAt(990, box(1000)), layoutBounds.preview)).toBe(200);
  });

  it('stops the terminal where the panes keep 180 px, or at 720 px', () => {
    expect(clampTo(terminalAt(0, box(800, 0, 52), 800), layoutBounds.terminal)).toBe(800 - 52 - 180);
    expect(clampTo(terminalAt(0, box(800, 0, 52), 2000), layoutBounds.terminal)).toBe(720);
    expect(clampTo(terminalAt(790, box(800, 0, 52), 800), layoutBounds.terminal)).toBe(90);
  });

  it('bounds a column between 56 and 420 px, widening to the left', () => {
    expect(columnWidth(90, 500, 0)).toBe(420);
    expect(columnWidth(90, 500, 1000)).toBe(56);
    expect(columnWidth(90, 500, 480)).toBe(110);
  });
});

describe('list window', () => {
  it('renders the rows in view and 10 on either side', () => {
    expect(rowWindow(0, 240, 24, 10_000)).toEqual([0, 20]);
    expect(rowWindow(2400, 240, 24, 10_000)).toEqual([90, 120]);
    expect(rowWindow(239_760, 240, 24, 10_000)).toEqual([9980, 10_000]);
  });

  // Rows are keyed by index modulo the slot count: two rows of one window sharing a slot would
  // be a duplicate key.
  it.each([
    [240, 24],
    [900, 22],
    [901.5, 26],
    [0, 24],
  ])('never holds more rows than slots (height %d, row %d)', (height, row) => {
    const slots = rowSlots(height, row);
    for (const top of [0, 0.4, 11.5, 23.99, 24, 1000.25, 5000 * row - height, 5000 * row]) {
      const [first, end] = rowWindow(top, height, row, 5000);
      expect(end - first).toBeLessThanOrEqual(slots);
    }
  });

  // Moving the window must never reorder the rows that stay: a moved element is drawn anew.
  it('lists a window in slot order, each index once, the rows that stay in their order', () => {
    const slots = 7;
    const windows = [[0, 5], [3, 9], [9, 16], [10, 17], [100, 104], [0, 0]];
    const keys = (order: number[]) => order.map((index) => index % slots);
    for (const [first, end] of windows) {
      const order = slotOrder(first, end, slots);
      expect([...order].sort((a, b) => a - b)).toEqual(Array.from({ length: end - first }, (_, k) => first + k));
      expect(keys(order)).toEqual([...keys(order)].sort((a, b) => a - b));
    }
    expect(slotOrder(9, 16, slots)).toEqual([14, 15, 9, 10, 11, 12, 13]);
  });

  // A slot left empty as the window moves would make scrolling remove row elements and make new ones.
  it('fills every slot while there are rows for them, holding the rows in view', () => {
    const height = 900;
    const row = 22;
    const slots = rowSlots(height, row);
    for (const count of [5000, slots + 1]) {
      for (const top of [0, 11.5, (count * row - height) / 2 + 0.25, count * row - height]) {
        const window = rowWindow(top, height, row, count);
        const [first, end] = filledWindow(window, slots, count);
        expect(end - first).toBe(slots);
        expect(first).toBeLessThanOrEqual(window[0]);
        expect(end).toBeGreaterThanOrEqual(window[1]);
        expect(first).toBeGreaterThanOrEqual(0);
        expect(end).toBeLessThanOrEqual(count);
      }
    }
    expect(filledWindow([0, 3], slots, 3)).toEqual([0, 3]);
  });

  it('scrolls the cursor row into view flush with the edge it crossed', () => {
    expect(scrollForCursor(5, 24, 0, 240)).toBeNull();
    expect(scrollForCursor(20, 24, 0, 240)).toBe(21 * 24 - 240);
    expect(scrollForCursor(2, 24, 240, 240)).toBe(48);
  });

  it('keeps the cursor row at its distance from the top when zooming', () => {
    // Row 50 at 30 px from the top with 20 px rows, then 38 px rows.
    expect(anchoredTop(50, 20, 38, 970)).toBe(50 * 38 - 30);
    expect(anchoredTop(1, 48, 20, 40)).toBe(12);
    expect(anchoredTop(1, 48, 20, 0)).toBe(0);
  });
});
