import { describe, expect, it } from 'vitest';
import { ModalStore } from '../src/main/stores/modal.svelte';
import type { ConfirmRequest, ModalRequest, PromptRequest } from '../src/main/stores/modal.svelte';

const prompt = (request: ModalRequest | null) => request as PromptRequest;
const confirm = (request: ModalRequest | null) => request as ConfirmRequest;

describe('ModalStore', () => {
  it('answers a prompt with the trimmed text, or none for empty text', async () => {
    const modal = new ModalStore();
    const named = modal.prompt({ title: 'New Folder', value: 'untitled' });
    expect(modal.current).toMatchObject({ kind: 'prompt', title: 'New Folder', value: 'untitled', message: '' });
    prompt(modal.current).resolve('  Photos  ');
    await expect(named).resolves.toBe('Photos');
    expect(modal.current).toBeNull();
    const empty = modal.prompt({ title: 'Name' });
    prompt(modal.current).resolve('   ');
    await expect(empty).resolves.toBeNull();
  });

  it('settles a replaced request as cancelled and ignores its late answer', async () => {
    const modal = new ModalStore();
    const first = modal.confirm({ title: 'Delete?', danger: true });
    const firstRequest = modal.current;
    const second = modal.prompt({ title: 'Rename' });
    await expect(first).resolves.toBe(false);
    confirm(firstRequest).resolve(true);
    expect(modal.current?.kind).toBe('prompt');
    const third = modal.confirm({ title: 'Sure?' });
    await expect(second).resolves.toBeNull();
    confirm(modal.current).resolve(true);
    await expect(third).resolves.toBe(true);
    expect(modal.current).toBeNull();
  });
});
