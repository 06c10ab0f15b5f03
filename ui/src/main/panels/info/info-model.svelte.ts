import { isRemote } from '../../../shared/platform';
import type { Details, Entry, TextPreview } from '../../../shared/types';
import { previewKind } from '../../common/file-kind';
import type { PreviewKind } from '../../common/file-kind';

// What the info panel needs of the back end.
export interface InfoBackend {
  stat(path: string): Promise<Entry>;
  details(path: string): Promise<Details>;
  readText(path: string, maxBytes: number): Promise<TextPreview>;
  remoteFetch(path: string): Promise<string>;
}

export interface InfoModelOptions {
  api: InfoBackend;
  // The address under which the page may load a local file, or null when there is none.
  localUrl: (path: string) => string | null;
}

export const settleMs = 90;
export const textPreviewBytes = 49_152;
export const remoteMediaLimit = 33_554_432;

const mediaKinds: ReadonlySet<PreviewKind> = new Set(['image', 'video', 'audio', 'pdf']);

function sameSubject(a: Entry, b: Entry): boolean {
  return a.path === b.path && a.modified === b.modified && a.size === b.size;
}

// The panel's state: the folder entry, the subject chosen from the pane's targets with a short
// settle, and what is loaded for it. Every answer is checked against the load it belongs to, so
// one that arrives after the subject moved on is dropped.
export class InfoModel {
  #api: InfoBackend;
  #localUrl: (path: string) => string | null;

  folderEntry = $state.raw<Entry | null>(null);
  several = $state.raw<Entry[] | null>(null);
  subject = $state.raw<Entry | null>(null);
  details = $state.raw<Details | null>(null);
  text = $state.raw<TextPreview | null>(null);
  mediaUrl = $state<string | null>(null);
  mediaError = $state(false);
  dimensions = $state<string | null>(null);
  duration = $state<number | null>(null);

  #folder: string | null = null;
  #folderSequence = 0;
  #targets: Entry[] = [];
  #pending: ReturnType<typeof setTimeout> | null = null;
  #loadSequence = 0;
  #disposed = false;

  constructor(options: InfoModelOptions) {
    this.#api = options.api;
    this.#localUrl = options.localUrl;
  }

  get kind(): PreviewKind {
    return this.subject ? previewKind(this.subject) : 'none';
  }

  // The active pane's folder; its entry is asked again whenever it changes.
  setFolder(path: string): void {
    if (path === this.#folder) return;
    this.#folder = path;
    const sequence = ++this.#folderSequence;
    this.folderEntry = null;
    this.#choose();
    if (path === '') return;
    this.#api.stat(path).then(
      (entry) => {
        if (sequence !== this.#folderSequence || this.#disposed) return;
        this.folderEntry = entry;
        this.#choose();
      },
      () => {},
    );
  }

  setTargets(targets: Entry[]): void {
    this.#targets = targets;
    this.#choose();
  }

  #choose(): void {
    if (this.#disposed) return;
    const targets = this.#targets;
    this.several = targets.length > 1 ? targets : null;
    const candidate = targets.length === 1 ? targets[0] : targets.length === 0 ? this.folderEntry : null;
    const current = this.subject;
    if (candidate && current && sameSubject(candidate, current)) {
      this.#cancel();
      // The listing was reloaded: the new record takes over at once.
      if (candidate !== current) this.#become(candidate);
      return;
    }
    if (!candidate && !current) {
      this.#cancel();
      return;
    }
    if (!current) {
      this.#cancel();
      this.#become(candidate);
      return;
    }
    this.#cancel();
    this.#pending = setTimeout(() => {
      this.#pending = null;
      this.#become(candidate);
    }, settleMs);
  }

  #cancel(): void {
    if (this.#pending !== null) clearTimeout(this.#pending);
    this.#pending = null;
  }

  #become(entry: Entry | null): void {
    this.subject = entry;
    this.#load(entry);
  }

  #load(entry: Entry | null): void {
    const sequence = ++this.#loadSequence;
    const current = () => sequence === this.#loadSequence && !this.#disposed;
    this.details = null;
    this.text = null;
    this.mediaUrl = null;
    this.mediaError = false;
    this.dimensions = null;
    this.duration = null;
    if (!entry) return;
    const kind = previewKind(entry);
    const remote = isRemote(entry.path);
    if (mediaKinds.has(kind)) {
      if (!remote) this.mediaUrl = this.#localUrl(entry.path);
      else if (entry.size <= remoteMediaLimit) {
        this.#api.remoteFetch(entry.path).then(
          (copy) => {
            if (current()) this.mediaUrl = this.#localUrl(copy);
          },
          () => {},
        );
      }
    }
    if (!remote) {
      this.#api.details(entry.path).then(
        (details) => {
          if (current()) this.details = details;
        },
        () => {},
      );
    }
    if (kind === 'text' && entry.size > 0) {
      this.#api.readText(entry.path, textPreviewBytes).then(
        (text) => {
          if (current()) this.text = text;
        },
        () => {},
      );
    }
  }

  // What a picture or medium tells, by its address: one the panel no longer shows may still load,
  // or fail, long after (a share that hangs), and tells nothing of the item shown now.
  mediaFailed(url: string | null): void {
    if (url === this.mediaUrl) this.mediaError = true;
  }

  mediaSize(url: string | null, width: number, height: number): void {
    if (url === this.mediaUrl && width > 0 && height > 0) this.dimensions = `${width} × ${height}`;
  }

  mediaDuration(url: string | null, seconds: number): void {
    if (url === this.mediaUrl && Number.isFinite(seconds)) this.duration = seconds;
  }

  dispose(): void {
    this.#disposed = true;
    this.#cancel();
    this.#loadSequence += 1;
    this.#folderSequence += 1;
  }
}
