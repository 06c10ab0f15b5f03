import { describe, expect, it } from 'vitest';
import { ConnectForm } from '../../src/main/dialogs/connect-form.svelte';
import type { SheetServers } from '../../src/main/dialogs/connect-form.svelte';
import { protocolsFor } from '../../src/main/dialogs/server-url';
import type { SavedServer } from '../../src/main/stores/servers.svelte';
import type { SshHost } from '../../src/shared/types';

const linux = protocolsFor(false);

function servers(hosts: SshHost[] = []) {
  const log: string[] = [];
  let next = 0;
  const fake: SheetServers = {
    sshHosts: hosts,
    save: (record) => {
      log.push(`save ${record.id ?? 'new'} ${record.name} ${record.url}`);
      return { id: record.id ?? `id${++next}`, name: record.name, url: record.url };
    },
    open: async (url) => {
      log.push(`open ${url}`);
      return true;
    },
    openSaved: async (record) => {
      log.push(`openSaved ${record.id}`);
      return true;
    },
    closeSheet: () => void log.push('close'),
  };
  return { fake, log };
}

const build: SshHost = { alias: 'build', hostName: 'build.internal', user: 'ci', port: 2222 };
const plain: SshHost = { alias: 'box', hostName: '10.0.0.5', user: null, port: 22 };

describe('the connect sheet’s form', () => {
  it('splits a pasted address into the fields and keeps the name', () => {
    const form = new ConnectForm(null, servers().fake, linux);
    form.name = 'Mine';
    form.serverInput('sftp://me@nas:2200/~/src');
    expect([form.kind, form.host, form.user, form.port, form.path, form.name]).toEqual(['sftp', 'nas', 'me', '2200', '~/src', 'Mine']);

    form.serverInput('smb://a%20b@nas/Media/Films%202');
    expect([form.kind, form.user, form.path]).toEqual(['smb', 'a b', 'Media/Films 2']);

    form.serverInput('ftp://nas');
    expect([form.kind, form.host, form.user]).toEqual(['smb', 'ftp://nas', 'a b']);
    expect(form.valid).toBe(false);

    form.serverInput('smb://nas/bad%2');
    expect([form.host, form.path]).toEqual(['smb://nas/bad%2', 'Media/Films 2']);
  });

  // Every prefix of `text` in turn, as keys put it into Server, then the field is left.
  function typeServer(form: ConnectForm, text: string, seen: (form: ConnectForm) => void = () => {}): void {
    for (let end = 1; end <= text.length; end += 1) {
      form.serverInput(text.slice(0, end), false);
      seen(form);
    }
    form.serverDone();
  }

  const shown = (form: ConnectForm) => [form.kind, form.host, form.user, form.port, form.path];

  it.each([
    ['sftp://alice@127.0.0.1:2222/srv/data', ['sftp', '127.0.0.1', 'alice', '2222', '/srv/data']],
    ['smb://user@host/share', ['smb', 'host', 'user', '', 'share']],
    ['SFTP://[fe80::1]:22/~/src', ['sftp', 'fe80::1', '', '22', '~/src']],
    ['https://me@dav.example.org/files/My%20Docs', ['https', 'dav.example.org', 'me', '', 'files/My Docs']],
    ['sftp://build', ['sftp', 'build', '', '', '']],
    ['nas', ['sftp', 'nas', '', '', '']],
  ])('splits %s typed key by key as it would pasted, never invalid without a hint', (text, fields) => {
    const typed = new ConnectForm(null, servers().fake, linux);
    const unexplained: string[] = [];
    typeServer(typed, text, (form) => {
      if (!form.valid && !form.serverHint) unexplained.push(form.host);
    });
    expect(unexplained).toEqual([]);
    expect(shown(typed)).toEqual(fields);
    expect(typed.valid).toBe(true);

    const pasted = new ConnectForm(null, servers().fake, linux);
    pasted.serverInput(text);
    expect(shown(pasted)).toEqual(fields);
  });

  it('keeps a typed address in Server until the field is left, and builds from its parts', () => {
    const form = new ConnectForm(null, servers([build]).fake, linux);
    form.serverInput('sftp://me@build/www', false);
    expect([form.host, form.fields.host, form.user, form.path, form.valid]).toEqual(['sftp://me@build/www', 'build', 'me', '/www', true]);
    expect(form.hint).toBe('From ~/.ssh/config: ci@build.internal:2222');
    form.serverDone();
    expect(form.host).toBe('build');

    const { fake, log } = servers();
    const submitted = new ConnectForm(null, fake, linux);
    submitted.serverInput('sftp://alice@127.0.0.1:2222/srv/data', false);
    submitted.submit();
    expect(log).toEqual(['close', 'save new 127.0.0.1 sftp://alice@127.0.0.1:2222/srv/data', 'openSaved id1']);
  });

  it.each([
    ['sftp:/', 'Type the rest of the address, as in sftp://user@server:port/folder.'],
    ['smb://', 'Type the rest of the address, as in smb://user@server:port/share.'],
    ['sftp://alice@', 'Type the rest of the address, as in sftp://user@server:port/folder.'],
    ['sftp://alice@127.0.0.1:', 'Type the rest of the address, as in sftp://user@server:port/folder.'],
    ['ftp://nas', 'Korvel connects to sftp, smb, https and http addresses only.'],
    ['nas/share', 'Type the server’s name alone here, and the folder under Folder.'],
  ])('tells why %s cannot connect', (text, hint) => {
    const form = new ConnectForm(null, servers().fake, linux);
    typeServer(form, text);
    expect([form.valid, form.serverHint]).toEqual([false, hint]);
  });

  it('fills a pasted password into User but stays invalid', () => {
    const form = new ConnectForm(null, servers().fake, linux);
    form.serverInput('sftp://bob:secret@host');
    expect([form.host, form.user]).toEqual(['host', 'bob:secret']);
    expect(form.passwordTyped).toBe(true);
    expect(form.valid).toBe(false);
    form.user = 'bob';
    expect(form.valid).toBe(true);
    // Every protocol, also with the colon escaped.
    form.serverInput('smb://bob%3Asecret@nas/share');
    expect([form.kind, form.user, form.passwordTyped, form.valid]).toEqual(['smb', 'bob:secret', true, false]);
  });

  it('tells an alias’s settings, its port as placeholder, and drops both away from SFTP', () => {
    const form = new ConnectForm(null, servers([build, plain]).fake, linux);
    expect(form.portPlaceholder).toBe('22');
    form.serverInput(' build ');
    expect(form.hint).toBe('From ~/.ssh/config: ci@build.internal:2222');
    expect(form.portPlaceholder).toBe('2222');
    form.serverInput('box');
    expect(form.hint).toBe('From ~/.ssh/config: 10.0.0.5');

    form.user = 'me';
    form.port = '2200';
    form.path = 'www';
    form.kind = 'smb';
    expect([form.host, form.user, form.port, form.path]).toEqual(['box', 'me', '2200', 'www']);
    expect(form.hint).toBeNull();
    expect(form.portPlaceholder).toBe('445');
  });

  it('saves and opens a new server, opens without saving, or only saves an edit', () => {
    const first = servers();
    const form = new ConnectForm(null, first.fake, linux);
    form.serverInput('nas');
    form.path = 'www';
    form.submit();
    expect(first.log).toEqual(['close', 'save new nas sftp://nas/~/www', 'openSaved id1']);

    const second = servers();
    const once = new ConnectForm(null, second.fake, linux);
    once.serverInput('nas');
    once.name = 'ignored';
    once.addToSidebar = false;
    expect(once.showsName).toBe(false);
    once.submit();
    expect(second.log).toEqual(['close', 'open sftp://nas']);

    const third = servers();
    const saved: SavedServer = { id: 's1', name: 'Files', url: 'smb://a%20b@nas/Media' };
    const edit = new ConnectForm(saved, third.fake, linux);
    expect([edit.title, edit.kind, edit.user, edit.path, edit.name, edit.showsName]).toEqual([
      'Edit “Files”',
      'smb',
      'a b',
      'Media',
      'Files',
      true,
    ]);
    edit.name = '  ';
    edit.port = '4450';
    edit.submit();
    expect(third.log).toEqual(['close', 'save s1 nas smb://a%20b@nas:4450/Media']);
  });

  it('does nothing while invalid, and edits an unreadable address from the defaults', () => {
    const { fake, log } = servers();
    const form = new ConnectForm({ id: 's2', name: 'Old', url: 'smb://nas/bad%2' }, fake, linux);
    expect([form.kind, form.host, form.name]).toEqual(['sftp', '', 'Old']);
    form.submit();
    form.serverInput('nas');
    form.port = '0';
    form.submit();
    expect(log).toEqual([]);
  });
});
