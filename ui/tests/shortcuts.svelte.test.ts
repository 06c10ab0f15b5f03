import { describe, expect, it } from 'vitest';
import { commandTableFor } from '../src/shared/commands';
import { ShortcutStore } from '../src/shared/shortcuts.svelte';

class FakePrefs {
  shortcuts = $state.raw<Record<string, string[]>>({});
  saved: Record<string, string[]>[] = [];
  update(patch: { shortcuts: Record<string, string[]> }): void {
    this.shortcuts = patch.shortcuts;
    this.saved.push(patch.shortcuts);
  }
}

function store(mac = false) {
  const prefs = new FakePrefs();
  return { prefs, shortcuts: new ShortcutStore(prefs, commandTableFor(mac, 'Trash'), mac) };
}

function event(key: string, code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) {
  return { key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods };
}

describe('ShortcutStore', () => {
  it('maps the default chords to their commands', () => {
    const { shortcuts } = store();
    expect(shortcuts.commandFor(event(' ', 'Space'))).toBe('togglePreview');
    expect(shortcuts.commandFor(event('y', 'KeyY', { ctrlKey: true }))).toBe('togglePreview');
    expect(shortcuts.commandFor(event('Tab', 'Tab'))).toBe('switchPane');
    expect(shortcuts.commandFor(event('Tab', 'Tab', { shiftKey: true }))).toBe('switchPane');
    expect(shortcuts.commandFor(event('Tab', 'Tab', { ctrlKey: true, shiftKey: true }))).toBe('prevTab');
    expect(shortcuts.commandFor(event('Control', 'ControlLeft', { ctrlKey: true }))).toBeNull();
  });

  it('prefers the typed chord, so Command with a shifted plus zooms in', () => {
    const { shortcuts } = store(true);
    expect(shortcuts.commandFor(event('+', 'Equal', { metaKey: true, shiftKey: true }))).toBe('zoomIn');
  });

  it('takes a chord away from its old owner and drops lists equal to the defaults', () => {
    const { prefs, shortcuts } = store();
    shortcuts.set('refresh', ['F5']);
    expect(prefs.shortcuts).toEqual({ refresh: ['F5'], copyToOther: [] });
    expect(shortcuts.owner('F5')).toBe('refresh');
    expect(shortcuts.bindings.get('copyToOther')).toEqual([]);
    shortcuts.reset('refresh');
    expect(prefs.shortcuts).toEqual({ copyToOther: [] });
    expect(shortcuts.isDefault('refresh')).toBe(true);
    expect(shortcuts.isDefault('copyToOther')).toBe(false);
    shortcuts.reset('copyToOther');
    expect(prefs.shortcuts).toEqual({});
  });

  it('stores nothing for a list equal to the defaults and never robs a fixed command', () => {
    const { prefs, shortcuts } = store();
    shortcuts.set('newFolder', ['Ctrl+Shift+KeyN', 'F7']);
    expect(prefs.shortcuts).toEqual({});
    shortcuts.set('undo', ['Ctrl+KeyC']);
    expect(prefs.shortcuts).toEqual({ undo: ['Ctrl+KeyC'] });
    expect(shortcuts.bindings.get('copy')).toEqual(['Ctrl+KeyC']);
    shortcuts.resetAll();
    expect(prefs.saved.at(-1)).toEqual({});
  });

  it('reads stored chords in any spelling, drops broken ones and keeps fixed defaults', () => {
    const { prefs, shortcuts } = store();
    prefs.shortcuts = { refresh: ['Mod+Shift+KeyR', 'Bogus+KeyR'], copy: ['F12'], up: [] };
    expect(shortcuts.bindings.get('refresh')).toEqual(['Ctrl+Shift+KeyR']);
    expect(shortcuts.bindings.get('copy')).toEqual(['Ctrl+KeyC']);
    expect(shortcuts.commandFor(event('Backspace', 'Backspace'))).toBeNull();
  });

  it('shows accelerators, labels and hints', () => {
    const { shortcuts } = store();
    expect(shortcuts.accelerator('trash')).toBe('Ctrl+Backspace');
    expect(shortcuts.accelerator('togglePreview')).toBe('Ctrl+KeyY');
    expect(shortcuts.accelerator('sortName')).toBeNull();
    expect(shortcuts.label('newTab')).toBe('Ctrl+T');
    expect(shortcuts.hint('New Tab', 'newTab')).toBe('New Tab (Ctrl+T)');
    expect(shortcuts.hint('Sort', 'sortName')).toBe('Sort');
    const mac = store(true).shortcuts;
    expect(mac.accelerator('trash')).toBe('Cmd+Backspace');
    expect(mac.hint('New Tab', 'newTab')).toBe('New Tab (⌘T)');
  });
});
