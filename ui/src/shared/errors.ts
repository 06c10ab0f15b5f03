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
