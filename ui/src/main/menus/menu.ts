import type { Bridge } from '../../shared/bridge';

// Menus as the interface builds them; the shell's menu service keeps them and its page script
// draws them at the pointer.

export interface CommandItem {
  text: string;
  accelerator?: string | null;
  enabled?: boolean;
  checked?: boolean;
  icon?: string | null;
  when?: boolean;
  action: () => unknown;
}

export interface Submenu {
  text: string;
  items: MenuItem[];
  when?: boolean;
}

export interface Separator {
  separator: true;
}

export type MenuItem = CommandItem | Submenu | Separator;

export const separator: Separator = { separator: true };

function isSeparator(item: MenuItem): item is Separator {
  return 'separator' in item;
}

// Names of items and folders shown in a menu: the menu treats a single "&" as a mnemonic.
export function menuText(text: string): string {
  return text.replace(/&/g, '&&');
}

// Drops items whose condition is false, and separators at the start, after another and at the end.
export function cleanMenu(items: MenuItem[]): MenuItem[] {
  const kept: MenuItem[] = [];
  for (const item of items) {
    if (!isSeparator(item) && item.when === false) continue;
    if (isSeparator(item) && (kept.length === 0 || isSeparator(kept[kept.length - 1]))) continue;
    kept.push(isSeparator(item) || !('items' in item) ? item : { ...item, items: cleanMenu(item.items) });
  }
  while (kept.length > 0 && isSeparator(kept[kept.length - 1])) kept.pop();
  return kept;
}

interface WireTree {
  items: unknown[];
  actions: Map<string, () => unknown>;
}

function toWire(items: MenuItem[], actions: Map<string, () => unknown>): unknown[] {
  return items.map((item) => {
    if (isSeparator(item)) return { item: 'Separator' };
    const id = `korvel-${actions.size + 1}-${Math.random().toString(36).slice(2)}`;
    if ('items' in item) return { id, text: item.text, items: toWire(item.items, actions) };
    actions.set(id, item.action);
    const wire: Record<string, unknown> = { id, text: item.text, enabled: item.enabled ?? true };
    if (item.accelerator) wire.accelerator = item.accelerator;
    if (item.checked !== undefined) wire.checked = item.checked;
    if (item.icon) wire.icon = item.icon;
    return wire;
  });
}

function wireTree(items: MenuItem[]): WireTree {
  const actions = new Map<string, () => unknown>();
  return { items: toWire(items, actions), actions };
}

// Pops the cleaned menu up at the pointer; a menu that cannot be built or shown is ignored.
export async function popupMenu(bridge: Bridge, items: MenuItem[]): Promise<void> {
  const cleaned = cleanMenu(items);
  if (cleaned.length === 0) return;
  const tree = wireTree(cleaned);
  let chosen: string | null = null;
  let channel: ReturnType<Bridge['channel']> | null = null;
  let rid: number | null = null;
  try {
    channel = bridge.channel<string>((id) => (chosen = id));
    const made = await bridge.invoke<[number, string]>('plugin:menu|new', {
      kind: 'Menu',
      options: { items: tree.items },
      handler: channel,
    });
    rid = made[0];
    await bridge.invoke('plugin:menu|popup', { rid });
  } catch {
    return;
  } finally {
    if (rid !== null) void bridge.invoke('plugin:resources|close', { rid }).catch(() => {});
  }
  // The choice arrives on the channel just before the popup call answers; give it a turn.
  await new Promise((resolve) => setTimeout(resolve, 0));
  channel?.close();
  const action = chosen === null ? undefined : tree.actions.get(chosen);
  if (action) await action();
}

// Linux has no menu bar: the commands are reached through their chords and the context menus.
export function buildAppMenu(mac: boolean, inShell: boolean): null | (() => void) {
  if (!mac || !inShell) return null;
  return null;
}
