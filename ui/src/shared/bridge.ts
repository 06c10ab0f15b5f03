// The interface's view of the shell's bridge object. Everything that talks to the back end goes
// through one `Bridge`, so tests and browser mode can put their own in its place.

export type Unlisten = () => void;

// A channel the page passes as a command argument; the back end sends messages on it in order.
export interface BridgeChannel {
  readonly id: number;
  close(): void;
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
}

declare global {
  interface Window {
    __KORVEL__?: ShellBridgeObject;
    __KORVEL_MOCK__?: unknown;
  }
}

// The page script's channel handle is passed through as the argument it expects.
function adaptChannel(handle: unknown): BridgeChannel {
  const record = (handle ?? {}) as { id?: unknown; __channel?: unknown; close?: () => void };
  const id = typeof record.id === 'number' ? record.id : Number(record.__channel ?? -1);
  return Object.assign(handle as object, {
    id,
    close: () => record.close?.(),
  }) as BridgeChannel;
}

async function adaptUnlisten(result: unknown): Promise<Unlisten> {
  const value = await result;
  if (typeof value === 'function') return value as Unlisten;
  const record = value as { unlisten?: () => void } | null;
  if (record && typeof record.unlisten === 'function') return () => record.unlisten?.();
  return () => {};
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
