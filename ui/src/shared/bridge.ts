// The interface's view of the shell's bridge object. Everything that talks to the back end goes
// through one `Bridge`, so tests and browser mode can put their own in its place.

export type Unlisten = () => void;

// Raised by the shell's page script once a lost connection is back and its listeners with it.
export const reconnectedEvent = 'korvel://reconnected';

// A channel the page passes as a command argument; the back end sends messages on it in order.
export interface BridgeChannel {
  readonly id: number;
  close(): void;
  // A channel goes over the wire as {"__channel": id}.
  toJSON(): { __channel: number };
}

export interface Bridge {
  readonly windowLabel: string;
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel<T>(onMessage: (message: T) => void): BridgeChannel;
}

// What the shell's page script defines on the window before the interface starts.
export interface ShellBridgeObject {
  windowLabel?: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<unknown> | unknown;
  emit(event: string, payload?: unknown): Promise<unknown> | unknown;
  channel?(onMessage: (message: unknown) => void): unknown;
  host?: Record<string, unknown>;
}

declare global {
  interface Window {
    __KORVEL__?: ShellBridgeObject;
    __KORVEL_MOCK__?: unknown;
  }
}

export function channelArgument(id: number): { __channel: number } {
  return { __channel: id };
}

// The page script's channel handle: {id, onmessage, close()}.
function adaptChannel(handle: unknown): BridgeChannel {
  const record = (handle ?? {}) as { id?: unknown; close?: () => void };
  const id = Number(record.id);
  const close = typeof record.close === 'function' ? record.close.bind(record) : () => {};
  return { id, close, toJSON: () => channelArgument(id) };
}

async function adaptUnlisten(result: unknown): Promise<Unlisten> {
  const value = await result;
  if (typeof value !== 'function') return () => {};
  // The page script's unlisten answers a promise; its failure matters to nobody.
  return () => void Promise.resolve(value()).catch(() => {});
}

export function shellBridge(shell: ShellBridgeObject): Bridge {
  return {
    windowLabel: shell.windowLabel ?? 'main',
    invoke: <T>(cmd: string, args?: Record<string, unknown>) =>
      args === undefined ? (shell.invoke(cmd) as Promise<T>) : (shell.invoke(cmd, args) as Promise<T>),
    listen: <T>(event: string, handler: (payload: T) => void) =>
      adaptUnlisten(shell.listen(event, handler as (payload: unknown) => void)),
    emit: async (event: string, payload?: unknown) => {
      await shell.emit(event, payload);
    },
    channel: <T>(onMessage: (message: T) => void) => {
      if (!shell.channel) throw new Error('This window offers no channels');
      return adaptChannel(shell.channel(onMessage as (message: unknown) => void));
    },
  };
}
