// The rows that exist in the page: those in view plus a margin above and below.
export const rowMargin = 10;

export function rowWindow(top: number, height: number, row: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(top / row) - rowMargin);
  const end = Math.min(count, Math.ceil((top + height) / row) + rowMargin);
  return [first, Math.max(first, end)];
}

// The scroll offset that brings the cursor row into view, or null when it already is.
export function scrollForCursor(cursor: number, row: number, top: number, height: number): number | null {
  const rowTop = cursor * row;
  if (rowTop < top) return rowTop;
  if (rowTop + row > top + height) return rowTop + row - height;
  return null;
}

// Zooming keeps the cursor row at its distance from the top of the visible area.
export function anchoredTop(cursor: number, oldRow: number, newRow: number, top: number): number {
  return Math.max(0, cursor * newRow - (cursor * oldRow - top));
}

export const wheelZoomStep = 40;
