import { describe, expect, it } from 'vitest';
import { commandArguments, createBackendApi, methodName } from '../src/shared/api';
import { normalizeError } from '../src/shared/errors';
import type { TermMessage } from '../src/shared/types';
import { FakeBridge } from './support/fake-bridge';

describe('BackendApi', () => {
  it('has one lower camel case method for each of the 48 commands', () => {
    const api = createBackendApi(new FakeBridge()) as unknown as Record<string, unknown>;
    const names = Object.keys(commandArguments);
    expect(names).toHaveLength(48);
    for (const name of names) expect(typeof api[methodName(name)]).toBe('function');
    expect(methodName('open_with_apps')).toBe('openWithApps');
  });

  it('sends positional arguments by name, and nothing for commands without any', async () => {
    const bridge = new FakeBridge().on('list_dir', () => ({ path: '/tmp' }));
    const api = createBackendApi(bridge);
    const sort = { key: 'name', descending: false, foldersFirst: true } as const;
    await expect(api.listDir('/tmp', sort, true)).resolves.toEqual({ path: '/tmp' });
    await api.homeDir();
    await api.createFile('/tmp', 'a.txt', null);
    expect(bridge.calls).toEqual([
      { cmd: 'list_dir', args: { path: '/tmp', sort, showHidden: true } },
      { cmd: 'home_dir', args: undefined },
      { cmd: 'create_file', args: { parent: '/tmp', name: 'a.txt', template: null } },
    ]);
  });

  it('passes a rejection through unchanged', async () => {
    const failure = { code: 'notFound', message: '“x” does not exist' };
    const bridge = new FakeBridge().on('stat', () => Promise.reject(failure));
    await expect(createBackendApi(bridge).stat('/x')).rejects.toBe(failure);
  });

  it('opens a terminal on a channel that closes when the shell exits', async () => {
    const bridge = new FakeBridge().on('term_open', () => 7);
    const seen: TermMessage[] = [];
    const id = await createBackendApi(bridge).termOpen('/home', 80, 24, (message) => seen.push(message));
    expect(id).toBe(7);
    const args = bridge.calls[0].args as Record<string, unknown>;
    expect(args).toMatchObject({ cwd: '/home', cols: 80, rows: 24 });
    const channel = args.onEvent as { id: number };
    const deliver = bridge.channels.get(channel.id) as (message: unknown) => void;
    deliver({ kind: 'output', data: 'hi' });
    deliver({ kind: 'exit', code: 0 });
    expect(seen).toEqual([{ kind: 'output', data: 'hi' }, { kind: 'exit', code: 0 }]);
    expect(bridge.closed).toEqual([channel.id]);
  });
});

describe('normalizeError', () => {
  it.each([
    ['a command error', { code: 'alreadyExists', message: '“a” already exists' }, 'alreadyExists', '“a” already exists'],
    ['an object without a code', { message: 'broken' }, 'other', 'broken'],
    ['an Error', new Error('boom'), 'other', 'boom'],
    ['a refusal text', 'Command List_dir not found', 'other', 'Command List_dir not found'],
    ['a number', 42, 'other', '42'],
  ])('%s', (_, value, code, message) => {
    expect(normalizeError(value)).toEqual({ code, message });
  });
});
