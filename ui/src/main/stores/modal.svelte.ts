export interface PromptOptions {
  title: string;
  message?: string;
  value?: string;
  okLabel?: string;
  placeholder?: string;
}

export interface ConfirmOptions {
  title: string;
  message?: string;
  okLabel?: string;
  danger?: boolean;
}

export interface PromptRequest {
  kind: 'prompt';
  title: string;
  message: string;
  value: string;
  okLabel: string;
  placeholder: string;
  // Settles with the entered text; null or empty text counts as cancelled.
  resolve: (value: string | null) => void;
}

export interface ConfirmRequest {
  kind: 'confirm';
  title: string;
  message: string;
  okLabel: string;
  danger: boolean;
  resolve: (ok: boolean) => void;
}

export type ModalRequest = PromptRequest | ConfirmRequest;

// The one pending in-page prompt or confirmation. A new request replaces a pending one, which
// is settled as cancelled so that nobody waits on it for ever.
export class ModalStore {
  #current = $state.raw<ModalRequest | null>(null);

  get current(): ModalRequest | null {
    return this.#current;
  }

  prompt(options: PromptOptions): Promise<string | null> {
    return new Promise((settle) => {
      const request: PromptRequest = {
        kind: 'prompt',
        title: options.title,
        message: options.message ?? '',
        value: options.value ?? '',
        okLabel: options.okLabel ?? 'OK',
        placeholder: options.placeholder ?? '',
        resolve: (value) => {
          if (!this.#finish(request)) return;
          const text = value?.trim() ?? '';
          settle(text === '' ? null : text);
        },
      };
      this.#open(request);
    });
  }

  confirm(options: ConfirmOptions): Promise<boolean> {
    return new Promise((settle) => {
      const request: ConfirmRequest = {
        kind: 'confirm',
        title: options.title,
        message: options.message ?? '',
        okLabel: options.okLabel ?? 'OK',
        danger: options.danger ?? false,
        resolve: (ok) => {
          if (this.#finish(request)) settle(ok);
        },
      };
      this.#open(request);
    });
  }

  #open(request: ModalRequest): void {
    const pending = this.#current;
    this.#current = request;
    if (pending?.kind === 'prompt') pending.resolve(null);
    else pending?.resolve(false);
  }

  // Clears the request when it is still the current one; a request settles only once.
  #settled = new WeakSet<ModalRequest>();

  #finish(request: ModalRequest): boolean {
    if (this.#settled.has(request)) return false;
    this.#settled.add(request);
    if (this.#current === request) this.#current = null;
    return true;
  }
}
