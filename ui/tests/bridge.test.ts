import { describe, expect, it } from 'vitest';
import { createBackendApi } from '../src/shared/api';
import { shellBridge } from '../src/shared/bridge';
import type { ShellBridgeObject } from '../src/shared/bridge';

// Stands in for the shell's page script: it writes every request as the bridge protocol's text.
function pageScript() {
  const sent: string[] = [];
  const unlistened: string[] = [];
  const channels = new Map<number, { onmessage: (message: unknown) => void; closed: boolean }>();
  let next = 1;
  const shell: ShellBridgeObject = {
    windowLabel: 'settings',
    async invoke(cmd, args) {
      sent.push(JSON.stringify(args === undefined ? { id: next, cmd } : { id: next, cmd, args }));
      next += 1;
      return null;
    },
    async listen(event) {
      return async () => {
        unlistened.push(event);
        throw new Error('page closed');
      };
    },
    async emit(event, payload) {
      sent.push(JSON.stringify({ cmd: 'plugin:event|emit', args: { event, payload: payload ?? null } }));
    },
    channel(onmessage) {
      const id = next++;
      const channel = { id, onmessage, closed: false, close: () => (channel.closed = true), toJSON: () => ({ __channel: id }) };
      channels.set(id, channel);
      return channel;
    },
  };
  return { shell, sent, unlistened, channels };
}

describe('shellBridge', () => {
  it('writes commands, channels and events as the bridge protocol asks', async () => {
    const page = pageScript();
    const bridge = shellBridge(page.shell);
    expect(bridge.windowLabel).toBe('settings');
    const api = createBackendApi(bridge);
    await api.places();
    await api.termOpen('/tmp', 80, 24, () => {});
    await bridge.emit('prefs-changed');
    expect(page.sent.map((text) => JSON.parse(text))).toEqual([
      { id: 1, cmd: 'places' },
      { id: 3, cmd: 'term_open', args: { cwd: '/tmp', cols: 80, rows: 24, onEvent: { __channel: 2 } } },
      { cmd: 'plugin:event|emit', args: { event: 'prefs-changed', payload: null } },
    ]);
  });

  it('closes the page script’s channel and swallows a failing unlisten', async () => {
    const page = pageScript();
    const bridge = shellBridge(page.shell);
    const channel = bridge.channel(() => {});
    channel.close();
    expect(page.channels.get(channel.id)?.closed).toBe(true);
    const stop = await bridge.listen('dir-changed', () => {});
    expect(() => stop()).not.toThrow();
    await Promise.resolve();
    expect(page.unlistened).toEqual(['dir-changed']);
  });
});
