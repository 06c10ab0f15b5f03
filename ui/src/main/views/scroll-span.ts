// The scroll offset that brings the span from `start` of `size` into a view of `view` scrolled to
// `offset` with the least movement, or null when it is wholly in view already.
export function scrollToShow(start: number, size: number, offset: number, view: number): number | null {
  if (start < offset) return start;
  if (start + size > offset + view) return start + size - view;
  return null;
}
