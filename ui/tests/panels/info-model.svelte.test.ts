import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InfoModel } from '../../src/main/panels/info/info-model.svelte';
import type { InfoBackend } from '../../src/main/panels/info/info-model.svelte';
import type { Details, Entry, TextPreview } from '../../src/shared/types';

function entry(path: string, kind: Entry['kind'] = 'file', size = 10, modified = 1): Entry {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  const extension = kind === 'file' && dot > 0 ? name.slice(dot + 1) : '';
  return { name, path, kind, size, modified, created: null, hidden: false, symlink: false, readonly: false, extension };
}

const someDetails: Details = {
  permissions: 'rw-r--r--', mode: '644', owner: 'u', group: 'g', accessed: null, linkTarget: null, items: null, hiddenItems: null,
};

// A back end whose answers wait until the test lets them go, so the order can be chosen.
class Backend implements InfoBackend {
  calls: [string, ...unknown[]][] = [];
  #waiting: { cmd: string; path: string; settle: (value: unknown, failed?: boolean) => void }[] = [];

  #ask<T>(cmd: string, path: string, ...rest: unknown[]): Promise<T> {
    this.calls.push([cmd, path, ...rest]);
    return new Promise<T>((resolve, reject) => {
      this.#waiting.push({ cmd, path, settle: (value, failed) => (failed ? reject(value) : resolve(value as T)) });
    });
  }
  stat = (path: string) => this.#ask<Entry>('stat', path);
  details = (path: string) => this.#ask<Details>('details', path);
  readText = (path: string, maxBytes: number) => this.#ask<TextPreview>('read_text', path, maxBytes);
  remoteFetch = (path: string) => this.#ask<string>('remote_fetch', path);

  answer(cmd: string, path: string, value: unknown, failed = false): void {
    const index = this.#waiting.findIndex((item) => item.cmd === cmd && item.path === path);
    if (index < 0) throw new Error(`no ${cmd} waits for ${path}`);
    this.#waiting.splice(index, 1)[0].settle(value, failed);
  }
  asked(cmd: string): unknown[][] {
    return this.calls.filter((call) => call[0] === cmd).map((call) => call.slice(1));
  }
}

async function flush(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await Promise.resolve();
}

function setup() {
  const backend = new Backend();
  const model = new InfoModel({ api: backend, localUrl: (path) => `/local?path=${encodeURIComponent(path)}` });
  return { backend, model };
}

describe('info subject', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('describes the folder when there is no target, and nothing when its stat fails', async () => {
    const { backend, model } = setup();
    model.setTargets([]);
    model.setFolder('/w');
    backend.answer('stat', '/w', entry('/w', 'dir'));
    await flush();
    expect(model.subject?.path).toBe('/w');
    model.setFolder('/gone');
    backend.answer('stat', '/gone', { code: 'notFound', message: 'x' }, true);
    await flush();
    vi.advanceTimersByTime(90);
    expect(model.folderEntry).toBeNull();
    expect(model.subject).toBeNull();
  });

  it('takes the first subject at once, then waits 90 ms for a steady one, starting no work meanwhile', async () => {
    const { backend, model } = setup();
    const [a, b, c] = [entry('/w/a.txt'), entry('/w/b.txt'), entry('/w/c.txt')];
    model.setTargets([a]);
    expect(model.subject).toBe(a);
    expect(backend.asked('read_text')).toEqual([['/w/a.txt', 49152]]);
    model.setTargets([b]);
    vi.advanceTimersByTime(60);
    model.setTargets([c]);
    vi.advanceTimersByTime(89);
    expect(model.subject).toBe(a);
    expect(backend.asked('read_text')).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(model.subject).toBe(c);
    expect(backend.asked('read_text').map((call) => call[0])).toEqual(['/w/a.txt', '/w/c.txt']);
  });

  it('shows several targets at once and clears the subject after the settle', () => {
    const { model } = setup();
    const [a, b] = [entry('/w/a'), entry('/w/b')];
    model.setTargets([a]);
    model.setTargets([a, b]);
    expect(model.several).toEqual([a, b]);
    expect(model.subject).toBe(a);
    vi.advanceTimersByTime(90);
    expect(model.subject).toBeNull();
  });

  it('replaces the same subject at once with its reloaded record and loads its facts again', () => {
    const { backend, model } = setup();
    const first = entry('/w/a.txt', 'file', 10, 5);
    model.setTargets([first]);
    const again = { ...first };
    model.setTargets([again]);
    expect(model.subject).toBe(again);
    expect(backend.asked('details')).toHaveLength(2);
    // A change of size or time is another subject: it waits for the settle.
    const changed = { ...first, size: 11 };
    model.setTargets([changed]);
    expect(model.subject).toBe(again);
    vi.advanceTimersByTime(90);
    expect(model.subject).toBe(changed);
  });

  it('drops answers for a subject the panel has left', async () => {
    const { backend, model } = setup();
    model.setTargets([entry('/w/old.txt')]);
    model.setTargets([entry('/w/new.txt')]);
    vi.advanceTimersByTime(90);
    backend.answer('details', '/w/old.txt', someDetails);
    backend.answer('read_text', '/w/old.txt', { text: 'old', binary: false, truncated: false });
    await flush();
    expect(model.details).toBeNull();
    expect(model.text).toBeNull();
    backend.answer('read_text', '/w/new.txt', { text: 'new', binary: false, truncated: true });
    await flush();
    expect(model.text).toEqual({ text: 'new', binary: false, truncated: true });
  });

  it('drops a folder stat that an older folder answers late', async () => {
    const { backend, model } = setup();
    model.setTargets([]);
    model.setFolder('/one');
    model.setFolder('/two');
    backend.answer('stat', '/one', entry('/one', 'dir'));
    await flush();
    expect(model.subject).toBeNull();
    backend.answer('stat', '/two', entry('/two', 'dir'));
    await flush();
    expect(model.subject?.path).toBe('/two');
  });
});

describe('info loading', () => {
  it.each([
    ['an empty text file', entry('/w/empty.txt', 'file', 0), []],
    ['a text file', entry('/w/notes.md', 'file', 5), [['/w/notes.md', 49152]]],
    ['a remote text file', entry('sftp://h/w/a.json', 'file', 5), [['sftp://h/w/a.json', 49152]]],
    ['a picture', entry('/w/p.png', 'file', 5), []],
  ])('asks a text preview of %s only when it has bytes', (_, subject, expected) => {
    const { backend, model } = setup();
    model.setTargets([subject]);
    expect(backend.asked('read_text')).toEqual(expected);
  });

  it('gives local media its address at once and asks details for local items only', () => {
    const { backend, model } = setup();
    model.setTargets([entry('/w/a b.png')]);
    expect(model.mediaUrl).toBe('/local?path=%2Fw%2Fa%20b.png');
    expect(backend.asked('details')).toEqual([['/w/a b.png']]);
    model.mediaSize(model.mediaUrl, 640, 480);
    expect(model.dimensions).toBe('640 × 480');
  });

  it('takes no word of a picture it no longer shows, which may load or fail long after', () => {
    vi.useFakeTimers();
    try {
      const { model } = setup();
      model.setTargets([entry('/w/old.png')]);
      const old = model.mediaUrl;
      model.setTargets([entry('/w/new.png')]);
      vi.advanceTimersByTime(90);
      expect(model.mediaUrl).toBe('/local?path=%2Fw%2Fnew.png');
      model.mediaFailed(old);
      model.mediaSize(old, 640, 480);
      expect(model.mediaError).toBe(false);
      expect(model.dimensions).toBeNull();
      model.mediaFailed(model.mediaUrl);
      expect(model.mediaError).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('fetches remote media up to 32 MiB and leaves larger ones without an address', async () => {
    const { backend, model } = setup();
    const small = entry('sftp://h/m/small.webm', 'file', 33_554_432);
    model.setTargets([small]);
    expect(model.mediaUrl).toBeNull();
    expect(backend.asked('remote_fetch')).toEqual([['sftp://h/m/small.webm']]);
    backend.answer('remote_fetch', small.path, '/cache/small.webm');
    await flush();
    expect(model.mediaUrl).toBe('/local?path=%2Fcache%2Fsmall.webm');
    expect(backend.asked('details')).toEqual([]);

    const large = setup();
    large.model.setTargets([entry('sftp://h/m/large.webm', 'file', 33_554_433)]);
    expect(large.backend.asked('remote_fetch')).toEqual([]);
    expect(large.model.mediaUrl).toBeNull();
  });

  it('leaves no address when the fetch fails, and clears a media error with the next subject', async () => {
    vi.useFakeTimers();
    try {
      const { backend, model } = setup();
      model.setTargets([entry('sftp://h/a.mp3', 'file', 10)]);
      backend.answer('remote_fetch', 'sftp://h/a.mp3', { code: 'remote', message: 'gone' }, true);
      await flush();
      expect(model.mediaUrl).toBeNull();
      model.mediaFailed(model.mediaUrl);
      expect(model.mediaError).toBe(true);
      model.setTargets([entry('/w/b.mp3')]);
      vi.advanceTimersByTime(90);
      expect(model.mediaError).toBe(false);
      expect(model.mediaUrl).toBe('/local?path=%2Fw%2Fb.mp3');
    } finally {
      vi.useRealTimers();
    }
  });
});
