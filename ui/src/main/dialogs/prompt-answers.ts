import { baseName, isWindows } from '../../shared/platform';
import type { PromptAnswer } from '../../shared/types';
import type { RemotePrompt } from '../stores/servers.svelte';

// The log-in questions as the prompt dialog shows them, and the answers it sends.

export type PromptView =
  | { kind: 'trustHost'; host: string; keyType: string; fingerprint: string }
  | { kind: 'passphrase'; keyName: string; retry: boolean }
  | { kind: 'password'; user: string; host: string; retry: boolean; canRemember: boolean }
  // A network share's log-in: the server may want a user and a domain, and may let guests in.
  | {
      kind: 'share';
      user: string;
      host: string;
      retry: boolean;
      canRemember: boolean;
      message: string;
      askUser: boolean;
      domain: string | null;
      anonymous: boolean;
    }
  // A share's server asks something with answers of its own (a certificate it cannot check).
  | { kind: 'question'; host: string; message: string; choices: string[] };

// What the share log-in form holds.
export interface ShareForm {
  user: string;
  domain: string;
  secret: string;
  remember: boolean;
  guest: boolean;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A question of a kind this interface does not know is asked as a password.
export function promptView(prompt: RemotePrompt): PromptView {
  if (prompt.kind === 'trustHost')
    return { kind: 'trustHost', host: text(prompt.host), keyType: text(prompt.keyType), fingerprint: text(prompt.fingerprint) };
  if (prompt.kind === 'passphrase') return { kind: 'passphrase', keyName: baseName(text(prompt.key)), retry: prompt.retry === true };
  if (prompt.kind === 'question')
    return {
      kind: 'question',
      host: text(prompt.host),
      message: text(prompt.message),
      choices: Array.isArray(prompt.choices) ? prompt.choices.map(text) : [],
    };
  // Only a back end that says no keyring answers turns remembering off.
  const canRemember = prompt.keyring !== false;
  const base = { user: text(prompt.user), host: text(prompt.host), retry: prompt.retry === true, canRemember };
  // A share's question says whether it wants the user; an SFTP server's never does.
  if (typeof prompt.askUser === 'boolean')
    return {
      kind: 'share',
      ...base,
      message: text(prompt.message),
      askUser: prompt.askUser,
      domain: typeof prompt.domain === 'string' ? prompt.domain : null,
      anonymous: prompt.anonymous === true,
    };
  return { kind: 'password', ...base };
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
  return { accept: true, secret, remember: (view.kind === 'password' || view.kind === 'share') && view.canRemember && remember };
}

// A share's log-in as the form says it, or null while a user or password it needs is empty.
export function shareAcceptance(view: Extract<PromptView, { kind: 'share' }>, form: ShareForm): PromptAnswer | null {
  if (view.anonymous && form.guest) return { accept: true, anonymous: true };
  const answer = acceptance(view, form.secret, form.remember);
  if (!answer) return null;
  if (view.askUser) {
    if (form.user.trim() === '') return null;
    answer.user = form.user.trim();
  }
  if (view.domain !== null) answer.domain = form.domain.trim();
  return answer;
}
