import type { SshHost } from '../../shared/types';
import type { SavedServer } from '../stores/servers.svelte';
import {
  buildServerAddress,
  holdsPassword,
  isValidPort,
  isValidServer,
  parseServerAddress,
  protocolRow,
  protocols,
  unsplitHint,
} from './server-url';
import type { Protocol, ProtocolRow, ServerFields } from './server-url';

// What the sheet needs of the servers store.
export interface SheetServers {
  readonly sshHosts: SshHost[];
  save(record: { id?: string; name: string; url: string }): SavedServer;
  open(url: string): Promise<boolean>;
  openSaved(record: SavedServer): Promise<boolean>;
  closeSheet(): void;
}

export function aliasHint(host: SshHost): string {
  const user = host.user ? `${host.user}@` : '';
  const port = host.port === 22 ? '' : `:${host.port}`;
  return `From ~/.ssh/config: ${user}${host.hostName}${port}`;
}

export function suggestionText(host: SshHost): string {
  return host.user ? `${host.user}@${host.hostName}` : host.hostName;
}

// The connect sheet's fields while it is open, and what submitting it does.
export class ConnectForm {
  readonly edit: SavedServer | null;
  kind = $state<Protocol>('sftp');
  host = $state('');
  user = $state('');
  port = $state('');
  path = $state('');
  name = $state('');
  addToSidebar = $state(true);
  #servers: SheetServers;
  #table: readonly ProtocolRow[] = protocols;

  // The Server text as an address, while it holds one that is still being typed.
  #address: ServerFields | null = $derived(this.host.includes('://') ? parseServerAddress(this.host, this.#table) : null);
  fields: ServerFields = $derived({
    kind: this.kind,
    host: this.#address?.host ?? this.host,
    user: this.user,
    port: this.port,
    path: this.path,
  });
  valid: boolean = $derived(isValidServer(this.fields));
  portValid: boolean = $derived(isValidPort(this.port));
  passwordTyped: boolean = $derived(holdsPassword(this.fields));

  constructor(edit: SavedServer | null, servers: SheetServers, table: readonly ProtocolRow[] = protocols) {
    this.edit = edit;
    this.#servers = servers;
    this.#table = table;
    const saved = edit ? parseServerAddress(edit.url, table) : null;
    if (saved) this.#fill(saved);
    this.name = edit?.name ?? '';
  }

  get alias(): SshHost | null {
    if (this.kind !== 'sftp') return null;
    const typed = this.fields.host.trim();
    return this.#servers.sshHosts.find((host) => host.alias === typed) ?? null;
  }

  get hint(): string | null {
    const alias = this.alias;
    return alias ? aliasHint(alias) : null;
  }

  // Why a Server text holding "/" keeps the form from being valid.
  get serverHint(): string | null {
    if (this.#address || !this.host.includes('/')) return null;
    return unsplitHint(this.host, this.kind, this.#table);
  }

  get portPlaceholder(): string {
    return String(this.alias?.port ?? protocolRow(this.kind, this.#table)?.port ?? '');
  }

  get showsName(): boolean {
    return this.edit !== null || this.addToSidebar;
  }

  get title(): string {
    return this.edit ? `Edit “${this.edit.name}”` : 'Connect to Server';
  }

  // Text typed or pasted into Server; an address is split into the fields, the Name stays. An
  // address that arrived whole (pasted, dropped, chosen) leaves its host alone in Server at once;
  // one typed key by key fills the fields as it grows and stays as typed until `serverDone`, since
  // more of it may follow: an early "sftp://a" would otherwise turn the rest into the host.
  serverInput(text: string, whole = true): void {
    this.host = text;
    const fields = this.#address;
    if (!fields) return;
    this.#fill({ ...fields, host: whole ? fields.host : text });
  }

  // The Server field was left: a typed address leaves its host alone there.
  serverDone(): void {
    const fields = this.#address;
    if (fields) this.host = fields.host;
  }

  submit(): void {
    if (!this.valid) return;
    const url = buildServerAddress(this.fields);
    const name = this.name.trim() || this.fields.host.trim();
    const servers = this.#servers;
    servers.closeSheet();
    if (this.edit) {
      servers.save({ id: this.edit.id, name, url });
      return;
    }
    if (this.addToSidebar) {
      void servers.openSaved(servers.save({ name, url }));
      return;
    }
    void servers.open(url);
  }

  #fill(fields: ServerFields): void {
    this.kind = fields.kind;
    this.host = fields.host;
    this.user = fields.user;
    this.port = fields.port;
    this.path = fields.path;
  }
}
