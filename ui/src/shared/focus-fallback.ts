// When the focused element leaves the page with the row, field or dialog that held it, the focus
// goes to `fallback()` rather than to the page's body, where a keyboard user would have to start
// again from the top. Not every engine tells of a focused element that leaves (WebKit sends no
// blur), so the page's changes are watched; a focus the user put on the body stays there.
export function keepFocusOnPage(doc: Document, fallback: () => HTMLElement | null): () => void {
  let focused: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const focusIn = (event: FocusEvent) => {
    focused = event.target as Element;
  };
  // Looked at once the event that closed it is over: a press on another field closes this one in
  // its blur handler, and only then does the focus reach the new field.
  const look = () => {
    timer = null;
    if (focused === null || focused.isConnected) return;
    focused = null;
    const active = doc.activeElement;
    if (active === null || active === doc.body) fallback()?.focus({ preventScroll: true });
  };
  const observer = new MutationObserver(() => {
    if (timer === null && focused !== null && !focused.isConnected) timer = setTimeout(look, 0);
  });
  observer.observe(doc.body, { childList: true, subtree: true });
  doc.addEventListener('focusin', focusIn, true);
  return () => {
    if (timer !== null) clearTimeout(timer);
    observer.disconnect();
    doc.removeEventListener('focusin', focusIn, true);
  };
}
