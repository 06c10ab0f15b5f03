import { describe, expect, it } from 'vitest';
import { acceptance, promptView, refusal, shareAcceptance } from '../../src/main/dialogs/prompt-answers';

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

  it('reads a share\'s log-in and a share\'s question', () => {
    const share = { id: 5, kind: 'password', user: 'guest', host: 'nas', retry: false, keyring: true, message: 'Enter user and password', askUser: true, domain: 'WORKGROUP', anonymous: true };
    expect(promptView(share)).toEqual({
      kind: 'share',
      user: 'guest',
      host: 'nas',
      retry: false,
      canRemember: true,
      message: 'Enter user and password',
      askUser: true,
      domain: 'WORKGROUP',
      anonymous: true,
    });
    expect(promptView({ ...share, domain: null, anonymous: false })).toMatchObject({ domain: null, anonymous: false });
    expect(promptView({ id: 6, kind: 'question', host: 'dav', message: 'Trust it?', choices: ['Yes', 'No'] })).toEqual({
      kind: 'question',
      host: 'dav',
      message: 'Trust it?',
      choices: ['Yes', 'No'],
    });
  });

  const share = {
    kind: 'share',
    user: 'guest',
    host: 'nas',
    retry: false,
    canRemember: true,
    message: 'm',
    askUser: true,
    domain: 'WORKGROUP' as string | null,
    anonymous: true,
  } as const;
  it.each([
    ['as a guest, whatever else was typed', share, { user: 'u', domain: 'd', secret: 's', remember: true, guest: true }, { accept: true, anonymous: true }],
    ['a user with a domain', share, { user: ' smbu ', domain: 'WG', secret: 'pw', remember: true, guest: false },
      { accept: true, secret: 'pw', remember: true, user: 'smbu', domain: 'WG' }],
    ['without a domain when none is asked', { ...share, domain: null }, { user: 'smbu', domain: 'x', secret: 'pw', remember: false, guest: false },
      { accept: true, secret: 'pw', remember: false, user: 'smbu' }],
    ['not without a user', share, { user: ' ', domain: '', secret: 'pw', remember: false, guest: false }, null],
    ['not without a password', share, { user: 'smbu', domain: '', secret: '', remember: false, guest: false }, null],
    ['no guest where the server lets none in', { ...share, anonymous: false }, { user: 'smbu', domain: '', secret: '', remember: false, guest: true }, null],
  ] as const)('logs in to a share %s', (_label, view, form, answer) => {
    expect(shareAcceptance(view, form)).toEqual(answer);
  });

  it('refuses with nothing but the refusal', () => {
    expect(JSON.stringify(refusal())).toBe('{"accept":false}');
  });
});
