import type { CommandError } from './types';

// Every failure the interface handles, as {code, message}: a back-end `CommandError` keeps its
// code, the shell's plain refusal texts and anything else become "other".
export function normalizeError(value: unknown): CommandError {
  if (typeof value === 'object' && value !== null && 'message' in value) {
    const record = value as { code?: unknown; message: unknown };
    const code = typeof record.code === 'string' && record.code !== '' ? record.code : 'other';
    return { code, message: String(record.message) };
  }
  return { code: 'other', message: String(value) };
}

// A failure to open an item names it: the system's bare text ("No such file or directory" for a
// link whose target is gone) says nothing of which item it was. A text that quotes the item (by
// name or by path) already does.
export function openFailure(name: string, value: unknown): CommandError {
  const error = normalizeError(value);
  if (error.code === 'cancelled' || error.message.includes(`${name}”`)) return error;
  return { ...error, message: `“${name}” can’t be opened: ${error.message}` };
}
