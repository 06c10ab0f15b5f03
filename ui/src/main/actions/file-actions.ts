import type { BackendApi } from '../../shared/api';
import { typedLocation } from '../../shared/address';
import { normalizeError, openFailure } from '../../shared/errors';
import { formatCount } from '../../shared/format';
import { baseName, isRemote, parentPath, trashWord } from '../../shared/platform';
import type { Entry, JobKind, Volume } from '../../shared/types';
import type { AppStore } from '../stores/app.svelte';
import type { JobsStore } from '../stores/jobs.svelte';
import type { ModalStore } from '../stores/modal.svelte';
import type { Pane } from '../stores/pane.svelte';
import type { ServersStore } from '../stores/servers.svelte';
import type { UndoStore } from '../stores/undo.svelte';
import { freeNameAmong, itemsPhrase } from './names';

export interface ActionDeps {
  api: BackendApi;
  app: AppStore;
  jobs: JobsStore;
  undo: UndoStore;
  servers: ServersStore;
  modal: ModalStore;
  confirmTrash: () => boolean;
  undoLabel: () => string;
  writeText: (text: string) => Promise<void>;
  // The shell's message dialog; absent in browser mode.
  message?: (options: MessageOptions) => Promise<unknown>;
}

export interface MessageOptions {
  title: string;
  message: string;
  kind: 'info' | 'warning';
  okLabel?: string;
  cancelLabel?: string;
  // Cancel takes the focus, so Enter does not confirm.
  cancelDefault?: boolean;
}

const busyHint = 'Quit the apps or close the files that use the disk, then try again.';

function inside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith('/') ? folder : `${folder}/`);
}

// The operations behind the commands, menus, toolbar and drag and drop.
export class FileActions {
  #d: ActionDeps;

  constructor(deps: ActionDeps) {
    this.#d = deps;
  }

  #error(value: unknown): void {
    this.#d.app.toast('error', normalizeError(value).message);
  }

  async confirmAction(title: string, message: string, okLabel: string, danger: boolean): Promise<boolean> {
    const native = this.#d.message;
    if (native) {
      try {
        const kind = danger ? 'warning' : 'info';
        const answer = await native({
          title,
          message,
          kind,
          okLabel,
          cancelLabel: 'Cancel',
          ...(danger ? { cancelDefault: true } : {}),
        });
        return answer === true || answer === okLabel;
      } catch {
        // Falls back to the page's own dialog.
      }
    }
    return this.#d.modal.confirm({ title, message, okLabel, danger });
  }

  async alertWarning(title: string, message: string): Promise<void> {
    const native = this.#d.message;
    if (native) {
      try {
        await native({ title, message, kind: 'warning' });
        return;
      } catch {
        // Falls back to a toast.
      }
    }
    this.#d.app.toast('error', message === '' ? title : `${title} ${message}`);
  }

  startJob(kind: JobKind, sources: string[], destination: string | null = null): Promise<unknown> {
    return this.#d.jobs.start({ kind, sources, destination });
  }

  async trashSelection(): Promise<void> {
    const pane = this.#d.app.active;
    const targets = pane.targets();
    if (isRemote(pane.path)) return this.deleteOnServer(pane, targets);
    if (targets.length === 0) return;
    if (this.#d.confirmTrash()) {
      const label = this.#d.undoLabel();
      const ok = await this.confirmAction(
        `Move ${itemsPhrase(targets)} to the ${trashWord}?`,
        `You can put ${targets.length === 1 ? 'it' : 'them'} back with Undo${label ? ` (${label})` : ''}. To stop being asked, turn this off in Settings.`,
        `Move to ${trashWord}`,
        false,
      );
      if (!ok) return;
    }
    await this.startJob('trash', targets.map((entry) => entry.path));
  }

  async deleteSelection(): Promise<void> {
    const pane = this.#d.app.active;
    const targets = pane.targets();
    if (targets.length === 0) return;
    if (isRemote(pane.path)) return this.deleteOnServer(pane, targets);
    const ok = await this.confirmAction(
      `Are you sure you want to delete ${itemsPhrase(targets)}?`,
      `${targets.length === 1 ? 'This item' : 'These items'} will be deleted immediately. You can’t undo this action.`,
      'Delete',
      true,
    );
    if (ok) await this.startJob('delete', targets.map((entry) => entry.path));
  }

  async deleteOnServer(pane: Pane, entries: Entry[]): Promise<void> {
    if (entries.length === 0) return;
    const ok = await this.confirmAction(
      `Are you sure you want to delete ${itemsPhrase(entries)}?`,
      `Servers have no ${trashWord}, so ${entries.length === 1 ? 'this item' : 'these items'} will be deleted immediately. You can’t undo this action.`,
      'Delete',
      true,
    );
    if (!ok) return;
    try {
      const failed = await this.#d.api.remoteDelete(entries.map((entry) => entry.path));
      if (failed.length === 1) this.#d.app.toast('error', failed[0].message);
      else if (failed.length > 1)
        this.#d.app.toast('error', `${formatCount(failed.length, 'item')} couldn’t be deleted. ${failed[0].message}`);
    } catch (error) {
      this.#error(error);
    }
    await pane.refresh();
  }

  async transferToOther(move: boolean): Promise<void> {
    const { app } = this.#d;
    const targets = app.active.targetPaths();
    const destination = app.inactive.path;
    if (targets.length === 0 || destination === '') return;
    if (destination === app.active.path) {
      app.toast('info', 'Both panes show the same folder.');
      return;
    }
    await this.startJob(move ? 'move' : 'copy', targets, destination);
  }

  copyItems(cut: boolean): void {
    const targets = this.#d.app.active.targets();
    if (targets.length === 0) return;
    const paths = targets.map((entry) => entry.path);
    this.#d.app.clipboard = { paths, cut };
    this.#d.writeText(paths.join('\n')).catch(() => {});
  }

  async pasteItems(move: boolean): Promise<void> {
    const { app } = this.#d;
    const clipboard = app.clipboard;
    if (!clipboard) return;
    const moving = clipboard.cut || move;
    if (moving) app.clipboard = null;
    await this.startJob(moving ? 'move' : 'copy', clipboard.paths, app.active.path);
  }

  copyPaths(what: 'path' | 'name' | 'folder'): void {
    const pane = this.#d.app.active;
    const targets = pane.targets();
    const text =
      what === 'folder' || targets.length === 0
        ? pane.path
        : targets.map((entry) => (what === 'name' ? entry.name : entry.path)).join('\n');
    this.#d.writeText(text).catch(() => {});
  }

  freeName(pane: Pane, name: string, folder: boolean): string {
    const table = pane.listing?.entries;
    const names: string[] = [];
    const showHidden = this.#d.app.showHidden;
    for (let index = 0; table && index < table.length; index += 1) if (showHidden || !table.hidden(index)) names.push(table.name(index));
    return freeNameAmong(names, name, folder);
  }

  async #showCreated(pane: Pane, path: string): Promise<void> {
    pane.filter = '';
    await pane.refresh();
    if (pane.select(path)) this.#d.app.renaming = { pane: pane.id, path };
  }

  async createFolder(pane: Pane = this.#d.app.active): Promise<void> {
    try {
      const entry = await this.#d.api.createDir(pane.path, this.freeName(pane, 'untitled folder', true));
      if (!isRemote(pane.path)) this.#d.undo.push({ kind: 'create', label: 'New Folder', paths: [entry.path] });
      await this.#showCreated(pane, entry.path);
    } catch (error) {
      this.#error(error);
    }
  }

  async newFile(pane: Pane, name: string, template: string | null): Promise<void> {
    try {
      const entry = await this.#d.api.createFile(pane.path, this.freeName(pane, name, false), template);
      this.#d.undo.push({ kind: 'create', label: 'New File', paths: [entry.path] });
      await this.#showCreated(pane, entry.path);
    } catch (error) {
      this.#error(error);
    }
  }

  startRename(): void {
    const { app } = this.#d;
    const pane = app.active;
    const targets = pane.targets();
    if (targets.length > 1) {
      app.batchRename = { pane: app.activeId, paths: targets.map((entry) => entry.path) };
      return;
    }
    const entry = pane.cursorEntry;
    if (!entry) return;
    pane.selectPaths([entry.path]);
    app.renaming = { pane: app.activeId, path: entry.path };
  }

  async commitRename(pane: Pane, entry: Entry, typed: string): Promise<void> {
    const { app } = this.#d;
    app.renaming = null;
    const name = typed.trim();
    if (name === '' || name === entry.name) return;
    try {
      const renamed = await this.#d.api.rename(entry.path, name);
      this.#d.undo.push({ kind: 'rename', from: entry.path, to: renamed.path });
      await pane.refresh();
      pane.selectPaths([renamed.path]);
    } catch (error) {
      this.#error(error);
      // The field opens again on what was typed, for the user to fix it, unless the user has
      // gone on to something else meanwhile.
      if (app.renaming === null && app.pane(pane.id) === pane && pane.select(entry.path)) {
        app.renaming = { pane: pane.id, path: entry.path, text: typed };
      }
    }
  }

  async duplicateSelection(): Promise<void> {
    const pane = this.#d.app.active;
    const targets = pane.targets();
    await this.startJob('copy', targets.map((entry) => entry.path), pane.path);
  }

  async compressSelection(pane: Pane = this.#d.app.active): Promise<void> {
    const targets = pane.targets();
    if (targets.length === 0) return;
    try {
      const archive = await this.#d.api.compress(targets.map((entry) => entry.path));
      this.#d.undo.push({ kind: 'create', label: 'Compress', paths: [archive] });
      await pane.refresh();
      pane.selectPaths([archive]);
    } catch (error) {
      this.#error(error);
    }
  }

  async makeLinks(paths: string[], destination: string): Promise<void> {
    try {
      const created = await this.#d.api.createLinks(paths, destination);
      this.#d.undo.push({ kind: 'create', label: 'Link', paths: created });
      await this.#d.jobs.refreshShowing([destination], created);
    } catch (error) {
      this.#error(error);
    }
  }

  async calculateSizes(entries: Entry[] = this.#d.app.active.targets()): Promise<void> {
    const sizes = this.#d.app.folderSizes;
    await Promise.all(
      entries
        .filter((entry) => entry.kind === 'dir' || entry.kind === 'package')
        .map(async (entry) => {
          if (sizes.has(entry.path) && sizes.get(entry.path) === null) return;
          sizes.set(entry.path, null);
          try {
            sizes.set(entry.path, await this.#d.api.folderSize(entry.path));
          } catch (error) {
            sizes.delete(entry.path);
            this.#error(error);
          }
        }),
    );
  }

  totalSize(entries: Entry[]): number | null {
    let total = 0;
    for (const entry of entries) {
      if (entry.kind === 'file') total += entry.size;
      else {
        const measured = this.#d.app.folderSizes.get(entry.path);
        if (!measured) return null;
        total += measured.bytes;
      }
    }
    return total;
  }

  async openEntries(pane: Pane, entries: Entry[]): Promise<void> {
    if (entries.length === 1) return pane.open(entries[0]);
    for (const entry of entries) {
      if (entry.kind === 'dir') continue;
      try {
        await this.#d.api.openPath(await pane.localCopy(entry));
      } catch (error) {
        this.#error(openFailure(entry.name, error));
      }
    }
  }

  async openInNewTabs(entries: Entry[]): Promise<void> {
    const { app } = this.#d;
    const side = app.sides[app.activeId];
    const folders = entries.filter((entry) => entry.kind === 'dir');
    if (folders.length === 0) return;
    const at = side.index;
    for (const folder of [...folders].reverse()) await side.open(folder.path, { background: true });
    await app.showTab(app.activeId, Math.min(at + 1, side.tabs.length - 1));
  }

  async openLocation(path: string, folder: boolean): Promise<void> {
    const pane = this.#d.app.active;
    if (folder) {
      await pane.navigate(path);
      return;
    }
    try {
      await pane.open(await this.#d.api.stat(path));
    } catch (error) {
      this.#error(error);
    }
  }

  async showInPane(path: string): Promise<void> {
    await this.#d.app.active.navigate(parentPath(path), { select: path });
  }

  async goToFavorite(id: string): Promise<void> {
    const favorite = this.#d.app.places.favorites.find((item) => item.id === id);
    if (favorite) await this.#d.app.active.navigate(favorite.path);
  }

  async #call(body: () => Promise<unknown>): Promise<void> {
    try {
      await body();
    } catch (error) {
      this.#error(error);
    }
  }

  revealItem(path: string): Promise<void> {
    return this.#call(() => this.#d.api.revealPath(path));
  }

  openTerminalAt(path: string): Promise<void> {
    return this.#call(() => this.#d.api.openTerminal(path));
  }

  openWithApp(entries: Entry[], app: string): Promise<void> {
    return this.#call(() => this.#d.api.openWith(entries.map((entry) => entry.path), app));
  }

  otherPaneName(): string {
    const path = this.#d.app.inactive.path;
    return baseName(path) || path;
  }

  pinTargets(pane: Pane = this.#d.app.active): void {
    const targets = pane.targets();
    if (targets.length === 0) this.#d.app.pin([{ path: pane.path, dir: true }]);
    else this.#d.app.pin(targets.map((entry) => ({ path: entry.path, dir: entry.kind === 'dir' })));
  }

  async goToFolder(): Promise<void> {
    const { app, modal, servers, api } = this.#d;
    const pane = app.active;
    const answer = await modal.prompt({
      title: 'Go to Folder',
      message:
        'Type a path or a server address (sftp://, smb://). ~ is your home folder; relative paths start from the current folder.',
      value: pane.path,
      okLabel: 'Go',
    });
    if (!answer) return;
    const location = typedLocation(answer, pane.path);
    if (location !== null) {
      await servers.open(location, app.activeId);
      return;
    }
    const navigation = pane.beginNavigation();
    try {
      const resolved = await api.resolvePath(answer, pane.path);
      await navigation.go(resolved.dir, resolved.select ? { select: resolved.select } : {});
    } catch (error) {
      if (navigation.current) this.#error(error);
    }
  }

  async ejectVolume(volume: Volume): Promise<void> {
    const { app, api } = this.#d;
    if (!volume.ejectable || app.ejecting.has(volume.path)) return;
    app.ejecting.add(volume.path);
    try {
      for (const side of ['left', 'right'] as const) {
        const pane = app.pane(side);
        if (inside(pane.path, volume.path)) await pane.navigate(app.home);
      }
      await api.eject(volume.path);
    } catch (failure) {
      const error = normalizeError(failure);
      await this.alertWarning(error.message, error.message.includes('may be using it') ? busyHint : '');
    } finally {
      app.ejecting.delete(volume.path);
      await app.refreshPlaces();
    }
  }
}
