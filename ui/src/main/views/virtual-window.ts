import { scrollToShow } from './scroll-span';

// The rows that exist in the page: those in view plus a margin above and below.
export const rowMargin = 10;

export function rowWindow(top: number, height: number, row: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(top / row) - rowMargin);
  const end = Math.min(count, Math.ceil((top + height) / row) + rowMargin);
  return [first, Math.max(first, end)];
}

// How many row elements the window ever needs: a window holds at most this many rows, so the
// index of a row modulo this count names the element that draws it. Scrolling then hands each
// element leaving the window to the row entering it instead of making a new one.
export function rowSlots(height: number, row: number): number {
  return Math.ceil(height / row) + 2 * rowMargin + 2;
}

// The window widened to every slot (as far as there are rows), so that each slot always has a
// row: a window one or two rows short would leave other slots empty as it moves, and each frame of
// a scroll would then take some row elements out of the page and make new ones.
// `first` to `end` is at most `slots` long, so the widened window holds it.
export function filledWindow([first]: [number, number], slots: number, count: number): [number, number] {
  if (count <= slots) return [0, count];
  const start = Math.min(first, count - slots);
  return [start, start + slots];
}

// The window's indices in the order of their slots. Rows drawn in this order keep their place in
// the document as the window moves: a row element that is moved in the document is laid out and
// painted anew, so a window listed top to bottom would redraw every row it shifts.
export function slotOrder(first: number, end: number, slots: number): number[] {
  const wrap = Math.min(end, first + slots - (first % slots));
  const order: number[] = [];
  for (let index = wrap; index < end; index += 1) order.push(index);
  for (let index = first; index < wrap; index += 1) order.push(index);
  return order;
}

// The scroll offset that brings the cursor row into view, or null when it already is.
export function scrollForCursor(cursor: number, row: number, top: number, height: number): number | null {
  return scrollToShow(cursor * row, row, top, height);
}

// Zooming keeps the cursor row at its distance from the top of the visible area.
export function anchoredTop(cursor: number, oldRow: number, newRow: number, top: number): number {
  return Math.max(0, cursor * newRow - (cursor * oldRow - top));
}

export const wheelZoomStep = 40;
