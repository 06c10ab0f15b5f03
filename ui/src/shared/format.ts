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

function timeOfDay(date: Date): string {
  return date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

export function formatDate(millis: number | null | undefined, now = Date.now()): string {
  if (millis === null || millis === undefined) return '—';
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const start = midnight.getTime();
  const date = new Date(millis);
  if (millis >= start && millis < start + day) return `Today, ${timeOfDay(date)}`;
  if (millis >= start - day && millis < start) return `Yesterday, ${timeOfDay(date)}`;
  return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

export function formatCount(count: number, word: string, plural?: string): string {
  const noun = count === 1 ? word : (plural ?? `${word}s`);
  return `${count.toLocaleString()} ${noun}`;
}
