import { formatCount } from '../../shared/format';

export interface BadgeState {
  count: number;
  targetDir: string | null;
  addFavorite: boolean;
  choose: boolean;
  move: boolean;
}

// What the badge says: the count, then the verb of a drop here, or the modifier hint.
export function badgeText(state: BadgeState, mac: boolean): { count: string; verb: string | null; hint: string | null } {
  const count = formatCount(state.count, 'item');
  if (state.targetDir === null && !state.addFavorite) {
    return { count, verb: null, hint: `Hold ${mac ? '⌘' : 'Ctrl'} to move, ${mac ? '⌥' : 'Alt'} to choose` };
  }
  let verb = 'Copy';
  if (state.addFavorite) verb = 'Add to Favorites';
  else if (state.choose) verb = 'Copy, Move or Link…';
  else if (state.move) verb = 'Move';
  return { count, verb, hint: null };
}
