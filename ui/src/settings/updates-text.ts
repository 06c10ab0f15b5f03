// The note beside "Check Now": the locale's medium date and short time of the last check.
export function lastCheckedText(lastCheck: number, locale?: string): string {
  if (lastCheck === 0) return 'Not checked yet.';
  const when = new Date(lastCheck).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
  return `Last checked ${when}.`;
}
