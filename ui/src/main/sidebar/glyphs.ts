import { isRemote } from '../../shared/platform';
import type { Volume } from '../../shared/types';
import type { FavoriteRow } from '../stores/favorites';

export type GlyphName =
  | 'home'
  | 'desktop'
  | 'documents'
  | 'downloads'
  | 'applications'
  | 'pictures'
  | 'music'
  | 'videos'
  | 'server'
  | 'folder'
  | 'page'
  | 'removable'
  | 'disk'
  | 'globe'
  | 'network'
  | 'plus'
  | 'eject';

const placeGlyphs: Record<string, GlyphName> = {
  home: 'home',
  desktop: 'desktop',
  documents: 'documents',
  downloads: 'downloads',
  applications: 'applications',
  pictures: 'pictures',
  music: 'music',
  videos: 'videos',
};

export function favoriteGlyph(favorite: FavoriteRow): GlyphName {
  const place = favorite.place === null ? undefined : placeGlyphs[favorite.place];
  if (place) return place;
  if (isRemote(favorite.path)) return 'server';
  return favorite.dir ? 'folder' : 'page';
}

export function volumeGlyph(volume: Volume): GlyphName {
  return volume.removable ? 'removable' : 'disk';
}

export function serverGlyph(url: string): GlyphName {
  if (url.startsWith('sftp:')) return 'server';
  if (url.startsWith('http:') || url.startsWith('https:')) return 'globe';
  return 'network';
}

// The used share of a volume, in whole percent; null when its sizes are unknown.
export function usedPercent(volume: Volume): number | null {
  if (volume.total === null || volume.available === null) return null;
  if (volume.total <= 0) return 0;
  return Math.round((1 - volume.available / volume.total) * 100);
}

// The insertion index of a moved favorite: the first row whose vertical middle lies below the
// pointer, or the row count when there is none.
export function insertionIndex(middles: readonly number[], y: number): number {
  const index = middles.findIndex((middle) => middle > y);
  return index < 0 ? middles.length : index;
}
