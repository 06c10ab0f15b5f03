// The shell's drag-and-drop events of the window's web view, in the order enter, over, drop,
// leave. Enter and drop carry the dragged paths; over and drop the position in physical pixels.
export const externalDragEvents = ['korvel://drag-enter', 'korvel://drag-over', 'korvel://drag-drop', 'korvel://drag-leave'] as const;

export interface ExternalDrag {
  paths: string[];
  position: { x: number; y: number } | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Reads a payload defensively: it comes from outside the page.
export function readExternal(payload: unknown): ExternalDrag {
  if (!isRecord(payload)) return { paths: [], position: null };
  const paths = Array.isArray(payload.paths) ? payload.paths.filter((path): path is string => typeof path === 'string') : [];
  const raw = payload.position;
  const position =
    isRecord(raw) && typeof raw.x === 'number' && typeof raw.y === 'number' && Number.isFinite(raw.x) && Number.isFinite(raw.y)
      ? { x: raw.x, y: raw.y }
      : null;
  return { paths, position };
}
