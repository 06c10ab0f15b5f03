import { describe, expect, it } from 'vitest';
import { createBackendApi } from '../src/shared/api';
import { MockBridge } from '../src/shared/mock/bridge';

const sort = { key: 'name', descending: false, foldersFirst: true } as const;

describe('browser-mode back end', () => {
  it('lists the home folder, folders first and in natural order, hiding dot files', async () => {
    const api = createBackendApi(new MockBridge());
    const home = await api.homeDir();
    const listing = await api.listDir(home, sort, false);
    expect(listing.hiddenCount).toBe(1);
    expect(listing.entries[0].kind).toBe('dir');
    expect(listing.entries.at(-1)?.name).toBe('notes.txt');
    const documents = await api.listDir(`${home}/Documents`, sort, false);
    expect(documents.entries.map((entry) => entry.name)).toEqual(['report 2.pdf', 'report 10.pdf']);
    expect(documents.parent).toBe(home);
  });

  it('creates, renames and refuses like the back end', async () => {
    const api = createBackendApi(new MockBridge());
    const home = await api.homeDir();
    const made = await api.createDir(home, 'New Folder');
    expect(made.path).toBe(`${home}/New Folder`);
    await expect(api.createDir(home, 'New Folder')).rejects.toMatchObject({ code: 'alreadyExists' });
    await api.rename(made.path, 'Kept');
    await expect(api.stat(made.path)).rejects.toMatchObject({ code: 'notFound' });
    await expect(api.listDir(`${home}/notes.txt`, sort, false)).rejects.toMatchObject({ code: 'notADirectory' });
    await expect(api.rename(`${home}/Kept`, 'a/b')).rejects.toMatchObject({ code: 'invalidName' });
    await expect(api.eject('/')).rejects.toMatchObject({ code: 'other' });
  });

  it('runs a job and reports it through the job events', async () => {
    const bridge = new MockBridge();
    const api = createBackendApi(bridge);
    const home = await api.homeDir();
    const finished = new Promise((resolve) => void bridge.listen('job-finished', resolve));
    const id = await api.startJob({ kind: 'copy', sources: [`${home}/notes.txt`], destination: `${home}/Desktop` });
    await expect(finished).resolves.toMatchObject({ id, status: 'done', outcome: { created: [`${home}/Desktop/notes.txt`] } });
    await expect(api.stat(`${home}/Desktop/notes.txt`)).resolves.toMatchObject({ kind: 'file' });
  });
});
