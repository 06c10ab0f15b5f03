import { describe, expect, it } from 'vitest';
import { PrefsStore } from '../src/shared/prefs.svelte';
import { FakeBridge, MemoryStorage } from './support/fake-bridge';

const key = 'korvel.prefs.v1';

function storageWith(text: string | null): MemoryStorage {
  const storage = new MemoryStorage();
  if (text !== null) storage.items.set(key, text);
  return storage;
}

describe('PrefsStore', () => {
  it('reads values of the wrong kind as their defaults and remembers the stored keys', () => {
    const store = new PrefsStore({ storage: storageWith('{"showHidden":"yes","startIn":"desk"}'), bridge: null });
    expect(store.showHidden).toBe(false);
    expect(store.startIn).toBe('last');
    expect(store.has('showHidden')).toBe(true);
    expect(store.has('confirmTrash')).toBe(false);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['a list', '[1,2]'],
    ['a number', '7'],
  ])('reads %s content as all defaults', (_, text) => {
    const store = new PrefsStore({ storage: storageWith(text), bridge: null });
    expect([store.confirmTrash, store.showHidden, store.showGit, store.startIn]).toEqual([true, false, true, 'last']);
    expect([store.checkUpdates, store.lastUpdateCheck, store.shortcuts]).toEqual([true, 0, {}]);
  });

  it('keeps well-formed values and cleans the shortcut lists', () => {
    const stored = {
      confirmTrash: false,
      startIn: 'home',
      lastUpdateCheck: 1234,
      shortcuts: { refresh: ['F5', 3, 'Mod+KeyR'], back: 'Mod+KeyB', up: [] },
    };
    const store = new PrefsStore({ storage: storageWith(JSON.stringify(stored)), bridge: null });
    expect(store.confirmTrash).toBe(false);
    expect(store.startIn).toBe('home');
    expect(store.lastUpdateCheck).toBe(1234);
    expect(store.shortcuts).toEqual({ refresh: ['F5', 'Mod+KeyR'], up: [] });
    const infinite = new PrefsStore({ storage: storageWith('{"lastUpdateCheck":"1e999"}'), bridge: null });
    expect(infinite.lastUpdateCheck).toBe(0);
  });

  it('saves all seven keys on update, tells the other windows and adds present keys', () => {
    const storage = storageWith(null);
    const bridge = new FakeBridge();
    const store = new PrefsStore({ storage, bridge });
    const seen: Set<string>[] = [];
    store.onChange((changed) => seen.push(changed));
    store.update({ showGit: false });
    expect(store.showGit).toBe(false);
    expect(store.has('showGit')).toBe(true);
    expect(Object.keys(JSON.parse(storage.items.get(key) ?? '{}'))).toHaveLength(7);
    expect(bridge.emitted).toEqual([{ event: 'prefs-changed', payload: undefined }]);
    expect(seen).toEqual([]);
  });

  it('reloads on "prefs-changed" and reports only the keys that differ', () => {
    const storage = storageWith('{"showHidden":false}');
    const bridge = new FakeBridge();
    const store = new PrefsStore({ storage, bridge });
    const seen: string[][] = [];
    const stop = store.onChange((changed) => seen.push([...changed].sort()));
    bridge.deliver('prefs-changed');
    expect(seen).toEqual([]);
    storage.items.set(key, '{"showHidden":true,"shortcuts":{"up":["F9"]}}');
    bridge.deliver('prefs-changed');
    expect(seen).toEqual([['shortcuts', 'showHidden']]);
    expect(store.showHidden).toBe(true);
    stop();
    storage.items.set(key, '{}');
    bridge.deliver('prefs-changed');
    expect(seen).toHaveLength(1);
  });

  it('reloads on the storage event for its own key only', () => {
    const storage = storageWith('{}');
    let fire: (key: string | null) => void = () => {};
    const store = new PrefsStore({ storage, bridge: null, onStorage: (listener) => (fire = listener) });
    storage.items.set(key, '{"confirmTrash":false}');
    fire('korvel.state.v1');
    expect(store.confirmTrash).toBe(true);
    fire(key);
    expect(store.confirmTrash).toBe(false);
  });

  it('goes on when storage writes and subscriptions fail', () => {
    const storage = storageWith('{}');
    storage.failWrites = true;
    const bridge = new FakeBridge();
    bridge.failListen = true;
    const store = new PrefsStore({
      storage,
      bridge,
      onStorage: () => {
        throw new Error('no storage events');
      },
    });
    store.update({ confirmTrash: false });
    expect(store.confirmTrash).toBe(false);
  });
});
