// The separators' drag formulas; the store clamps each result to its range.

export interface Box {
  left: number;
  top: number;
  width: number;
  right: number;
}

// Each pane keeps at least 220 px while there is room for both.
export function splitAt(x: number, rect: Box, preview: number | null): number | null {
  const usable = rect.width - 1 - (preview === null ? 0 : preview + 1);
  if (usable <= 0) return null;
  const margin = Math.min(0.5, 220 / usable);
  return Math.min(1 - margin, Math.max(margin, (x - rect.left) / usable));
}

// The panes keep at least 440 px while the clamp allows.
export function previewAt(x: number, rect: Box): number {
  return Math.min(rect.width - 2 - 440, rect.right - x);
}

// The panes keep at least 180 px while the clamp allows.
export function terminalAt(y: number, rect: Box, windowHeight: number): number {
  return Math.min(windowHeight - rect.top - 180, windowHeight - y);
}

// A column's handle sits at its left edge: dragging it left widens the column.
export function columnWidth(startWidth: number, startX: number, x: number): number {
  return Math.max(56, Math.min(420, startWidth - (x - startX)));
}
