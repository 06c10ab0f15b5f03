import { describe, expect, it } from 'vitest';
import { commandActions } from '../../src/main/actions/command-actions';
import type { CommandDeps } from '../../src/main/actions/command-actions';
import { commandTableFor } from '../../src/shared/commands';

function deps(closeTab: boolean, calls: string[]): CommandDeps {
  return {
    app: { closeTab: () => closeTab } as never,
    undo: { undo: () => calls.push('undo') } as never,
    servers: {} as never,
    actions: {} as never,
    showSettings: async () => {},
    checkForUpdates: () => calls.push('check'),
    closeWindow: async () => void calls.push('close'),
    focusFilter: () => {},
    textUndo: () => false,
  };
}

describe('command actions', () => {
  it('has an action for every command of the table, and no other', () => {
    const names = commandTableFor(true, 'Trash').map((command) => command.name);
    expect(names).toHaveLength(59);
    expect(Object.keys(commandActions(deps(true, []))).sort()).toEqual([...names].sort());
  });

  it('closes the window when the side’s only tab is closed', async () => {
    const calls: string[] = [];
    commandActions(deps(true, calls)).closeTab();
    commandActions(deps(false, calls)).closeTab();
    await Promise.resolve();
    expect(calls).toEqual(['close']);
  });
});
