import { describe, expect, it } from 'vitest';
import { acceptance, promptView, refusal } from '../../src/main/dialogs/prompt-answers';

describe('log-in questions', () => {
  it('reads each kind, and an unknown one as the password question', () => {
    expect(promptView({ id: 1, kind: 'trustHost', host: 'build', keyType: 'ssh-ed25519', fingerprint: 'SHA256:abc' })).toEqual({
      kind: 'trustHost',
      host: 'build',
      keyType: 'ssh-ed25519',
      fingerprint: 'SHA256:abc',
    });
    expect(promptView({ id: 2, kind: 'passphrase', key: '/home/me/.ssh/id_ed25519', retry: true })).toEqual({
      kind: 'passphrase',
      keyName: 'id_ed25519',
      retry: true,
    });
    expect(promptView({ id: 3, kind: 'otp', user: 'me', host: 'nas' })).toEqual({ kind: 'password', user: 'me', host: 'nas', retry: false, canRemember: true });
    // Without a keyring the question cannot offer to remember the password.
    expect(promptView({ id: 4, kind: 'password', user: 'me', host: 'nas', retry: false, keyring: false })).toMatchObject({ canRemember: false });
  });

  it.each([
    ['trust, whatever was typed', { kind: 'trustHost', host: 'h', keyType: 'k', fingerprint: 'f' }, 'x', true, { accept: true, secret: '', remember: false }],
    ['a passphrase, never remembered', { kind: 'passphrase', keyName: 'id', retry: false }, 'pass phrase', true, { accept: true, secret: 'pass phrase', remember: false }],
    ['a password to remember', { kind: 'password', user: 'me', host: 'h', retry: false, canRemember: true }, ' s3cret ', true, { accept: true, secret: ' s3cret ', remember: true }],
    ['a password to forget', { kind: 'password', user: 'me', host: 'h', retry: true, canRemember: true }, 's', false, { accept: true, secret: 's', remember: false }],
    ['a password with no keyring', { kind: 'password', user: 'me', host: 'h', retry: false, canRemember: false }, 's', true, { accept: true, secret: 's', remember: false }],
    ['an empty passphrase', { kind: 'passphrase', keyName: 'id', retry: false }, '', false, null],
    ['an empty password', { kind: 'password', user: 'me', host: 'h', retry: false, canRemember: true }, '', true, null],
  ] as const)('accepts %s', (_label, view, secret, remember, answer) => {
    expect(acceptance(view, secret, remember)).toEqual(answer);
  });

  it('refuses with nothing but the refusal', () => {
    expect(JSON.stringify(refusal())).toBe('{"accept":false}');
  });
});
