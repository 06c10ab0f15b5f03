// Whether a PDF drawn in the preview frame shows anything. Local files come with a sandbox
// policy that forbids scripts: WebKitGTK's viewer is a script inside the frame and draws an
// empty page there, while Chromium's built-in viewer draws the document. A browser says through
// `pdfViewerEnabled` whether it has a viewer at all.
export function pdfFramesDraw(): boolean {
  if (typeof window === 'undefined') return false;
  const host = (window.__KORVEL__?.host as { kind?: unknown } | undefined)?.kind;
  if (host === 'desktop') return false;
  return typeof navigator !== 'undefined' && navigator.pdfViewerEnabled === true;
}
