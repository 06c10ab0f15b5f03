import type { Bridge, BridgeChannel, Unlisten } from '../../src/shared/bridge';

type Handler = (payload: unknown) => void;

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

// A bridge that records calls, answers from a table of handlers and delivers events on demand.
export class FakeBridge implements Bridge {
  windowLabel = 'main';
  calls: Call[] = [];
  emitted: { event: string; payload: unknown }[] = [];
  channels = new Map<number, (message: unknown) => void>();
  closed: number[] = [];
  handlers = new Map<string, (args: Record<string, unknown> | undefined) => unknown>();
  listeners = new Map<string, Set<Handler>>();
  failListen = false;
  #nextChannel = 1;

  on(cmd: string, handler: (args: Record<string, unknown> | undefined) => unknown): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    return (handler ? await handler(args) : null) as T;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    if (this.failListen) throw new Error('no events here');
    const set = this.listeners.get(event) ?? new Set<Handler>();
    set.add(handler as Handler);
    this.listeners.set(event, set);
    return () => set.delete(handler as Handler);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
  }

  deliver(event: string, payload?: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload ?? null);
  }

  channel<T>(onMessage: (message: T) => void): BridgeChannel {
    const id = this.#nextChannel++;
    this.channels.set(id, onMessage as (message: unknown) => void);
    return { id, close: () => void this.closed.push(id), toJSON: () => ({ __channel: id }) };
  }
}

export class MemoryStorage {
  items = new Map<string, string>();
  failWrites = false;

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('quota');
    this.items.set(key, value);
  }
}
