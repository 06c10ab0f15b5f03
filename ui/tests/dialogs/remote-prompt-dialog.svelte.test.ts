// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import RemotePromptDialog from '../../src/main/dialogs/RemotePromptDialog.svelte';
import { servers } from '../../src/main/stores/main-window';
import type { PromptAnswer } from '../../src/shared/types';

// The dialog in a page of its own, answering into a log instead of the back end.
function show() {
  const answers: { id: number; answer: PromptAnswer }[] = [];
  vi.spyOn(servers, 'answer').mockImplementation((prompt, answer) => {
    answers.push({ id: prompt.id, answer });
    servers.prompts = servers.prompts.filter((item) => item.id !== prompt.id);
  });
  const target = document.createElement('div');
  document.body.append(target);
  const dialog = mount(RemotePromptDialog, { target });
  return { answers, target, close: () => unmount(dialog) };
}

function type(field: HTMLInputElement, text: string): void {
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function click(element: Element | null | undefined): void {
  (element as HTMLElement).click();
  flushSync();
}

const button = (root: Element, text: string) =>
  [...root.querySelectorAll('button')].find((item) => item.textContent?.trim() === text);

afterEach(() => {
  servers.prompts = [];
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('the log-in prompt dialog', () => {
  it('asks two questions in a row, each starting with an empty field and an unticked box', () => {
    const { answers, target, close } = show();
    servers.prompts = [
      { id: 1, kind: 'password', user: 'me', host: 'build', retry: false },
      { id: 2, kind: 'password', user: 'me', host: 'build', retry: true },
    ];
    flushSync();
    expect(target.querySelector('[role="dialog"]')?.textContent).toContain('Log In to “build”');
    expect(target.querySelector('b')?.textContent).toBe('me');
    const field = target.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(document.activeElement).toBe(field);
    expect(button(target, 'Log In')?.hasAttribute('disabled')).toBe(true);
    type(field, 'first secret');
    click(target.querySelector('input[type="checkbox"]'));
    click(button(target, 'Log In'));
    expect(answers).toEqual([{ id: 1, answer: { accept: true, secret: 'first secret', remember: true } }]);

    const second = target.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(target.textContent).toContain('That password didn’t work. Try again.');
    expect(target.textContent).toContain('Remember in the keyring');
    expect(second.value).toBe('');
    expect(target.querySelector<HTMLInputElement>('input[type="checkbox"]')!.checked).toBe(false);
    click(button(target, 'Cancel'));
    expect(answers[1]).toEqual({ id: 2, answer: { accept: false } });
    expect(target.querySelector('[role="dialog"]')).toBeNull();
    close();
  });

  it('puts the focus of a new host’s question on Cancel, and skips a key with a refusal', () => {
    const { answers, target, close } = show();
    servers.prompts = [
      { id: 5, kind: 'trustHost', host: 'build', keyType: 'ssh-ed25519', fingerprint: 'SHA256:abc' },
      { id: 6, kind: 'passphrase', key: '/home/me/.ssh/id_ed25519', retry: false },
    ];
    flushSync();
    expect(target.textContent).toContain('Connect to “build”?');
    expect(target.textContent).toContain('SHA256:abc');
    expect(document.activeElement).toBe(button(target, 'Cancel'));
    click(button(target, 'Connect'));
    expect(answers).toEqual([{ id: 5, answer: { accept: true, secret: '', remember: false } }]);

    expect(target.textContent).toContain('Enter the passphrase for the key “id_ed25519”.');
    const field = target.querySelector<HTMLInputElement>('input[type="password"]')!;
    type(field, 'typed');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true });
    field.dispatchEvent(escape);
    flushSync();
    expect(answers[1]).toEqual({ id: 6, answer: { accept: false } });
    close();
  });

  it('logs in to a share as a guest or as a user, and answers a share\'s question with a choice', () => {
    const { answers, target, close } = show();
    const share = { kind: 'password', user: 'guest', host: 'nas', retry: false, message: 'Enter user and password for share “music”', askUser: true, domain: 'WORKGROUP', anonymous: true };
    servers.prompts = [{ id: 1, ...share }, { id: 2, ...share }, { id: 3, kind: 'question', host: 'dav', message: 'Trust it?', choices: ['Log In Anyway', 'Cancel Login'] }];
    flushSync();
    expect(target.textContent).toContain('Enter user and password for share “music”.');
    click([...target.querySelectorAll('label')].find((label) => label.textContent?.includes('Connect as a guest'))?.querySelector('input'));
    expect(target.querySelector('input[type="password"]')).toBeNull();
    click(button(target, 'Log In'));
    expect(answers.at(-1)).toEqual({ id: 1, answer: { accept: true, anonymous: true } });

    const user = target.querySelector<HTMLInputElement>('input[aria-label="User"]')!;
    expect(user.value).toBe('guest');
    type(user, 'smbu');
    type(target.querySelector<HTMLInputElement>('input[aria-label="Password"]')!, 'pw');
    click(button(target, 'Log In'));
    expect(answers.at(-1)).toEqual({ id: 2, answer: { accept: true, secret: 'pw', remember: false, user: 'smbu', domain: 'WORKGROUP' } });

    expect(target.textContent).toContain('Trust it?');
    click(button(target, 'Cancel Login'));
    expect(answers.at(-1)).toEqual({ id: 3, answer: { accept: true, choice: 1 } });
    close();
  });
});
