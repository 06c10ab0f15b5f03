// The texts of sizes, dates and counts.

const sizeUnits = ['KB', 'MB', 'GB', 'TB', 'PB'];

// Decimal units: 1 KB is 1000 bytes.
export function formatSize(bytes: number): string {
  if (bytes < 1000) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < sizeUnits.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const number = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${number} ${sizeUnits[unit]}`;
}

const day = 86_400_000;

// Made once: toLocaleString with options builds a new formatter on every call, which costs more
// than drawing the row it is for.
let timeFormat: Intl.DateTimeFormat | undefined;
let dateTimeFormat: Intl.DateTimeFormat | undefined;

function timeOfDay(date: Date): string {
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  return timeFormat.format(date);
}

export function formatDate(millis: number | null | undefined, now = Date.now()): string {
  if (millis === null || millis === undefined) return '—';
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const start = midnight.getTime();
  const date = new Date(millis);
  if (millis >= start && millis < start + day) return `Today, ${timeOfDay(date)}`;
  if (millis >= start - day && millis < start) return `Yesterday, ${timeOfDay(date)}`;
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  return dateTimeFormat.format(date);
}

export function formatCount(count: number, word: string, plural?: string): string {
  const noun = count === 1 ? word : (plural ?? `${word}s`);
  return `${count.toLocaleString()} ${noun}`;
}
