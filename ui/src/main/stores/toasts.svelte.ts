export type ToastKind = 'info' | 'error';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

// How long a toast stays: errors longer, so they can be read.
const toastMs: Record<ToastKind, number> = { info: 3_000, error: 6_000 };

export class ToastList {
  #items = $state.raw<Toast[]>([]);
  #nextId = 1;

  get items(): Toast[] {
    return this.#items;
  }

  add(kind: ToastKind, message: string): number {
    const id = this.#nextId++;
    this.#items = [...this.#items, { id, kind, message }];
    setTimeout(() => this.dismiss(id), toastMs[kind]);
    return id;
  }

  dismiss(id: number): void {
    this.#items = this.#items.filter((toast) => toast.id !== id);
  }
}
