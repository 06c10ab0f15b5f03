import { baseName, isWindows } from '../../shared/platform';
import type { PromptAnswer } from '../../shared/types';
import type { RemotePrompt } from '../stores/servers.svelte';

// The log-in questions as the prompt dialog shows them, and the answers it sends.

export type PromptView =
  | { kind: 'trustHost'; host: string; keyType: string; fingerprint: string }
  | { kind: 'passphrase'; keyName: string; retry: boolean }
  | { kind: 'password'; user: string; host: string; retry: boolean; canRemember: boolean };

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A question of a kind this interface does not know is asked as a password.
export function promptView(prompt: RemotePrompt): PromptView {
  if (prompt.kind === 'trustHost')
    return { kind: 'trustHost', host: text(prompt.host), keyType: text(prompt.keyType), fingerprint: text(prompt.fingerprint) };
  if (prompt.kind === 'passphrase') return { kind: 'passphrase', keyName: baseName(text(prompt.key)), retry: prompt.retry === true };
  // Only a back end that says no keyring answers turns remembering off.
  const canRemember = prompt.keyring !== false;
  return { kind: 'password', user: text(prompt.user), host: text(prompt.host), retry: prompt.retry === true, canRemember };
}

export const rememberLabel = isWindows ? 'Remember in Credential Manager' : 'Remember in the keyring';

export const noKeyringHint = 'No keyring is running, so the password can’t be remembered.';

// A refusal carries nothing but the refusal itself.
export function refusal(): PromptAnswer {
  return { accept: false };
}

// The acceptance for the question, or null while a secret it needs is still empty.
export function acceptance(view: PromptView, secret: string, remember: boolean): PromptAnswer | null {
  if (view.kind === 'trustHost') return { accept: true, secret: '', remember: false };
  if (secret === '') return null;
  return { accept: true, secret, remember: view.kind === 'password' && view.canRemember && remember };
}
