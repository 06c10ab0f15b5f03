import type { SortKey } from '../../shared/types';
import type { Columns } from '../stores/saved-state';

// Which of a pane's columns fit its width, and the grid templates its rows share.

const nameMinimum = 150;
// The rows' and the header's padding, left and right.
const sidePadding = 20;

export interface FittedColumns {
  modified: boolean;
  kind: boolean;
}

// Kind gives way first, then Date Modified, whenever the Name column would be left less than its
// minimum beside the columns at their own widths; Size always stays.
export function fittedColumns(paneWidth: number, columns: Columns): FittedColumns {
  const room = paneWidth - sidePadding - nameMinimum - columns.size;
  const modified = room >= columns.modified;
  return { modified, kind: modified && room - columns.modified >= columns.kind };
}

export function showsColumn(fitted: FittedColumns, key: SortKey): boolean {
  return key === 'modified' ? fitted.modified : key === 'kind' ? fitted.kind : true;
}

// Name takes the rest, at least its minimum while the row has room for it; in a row narrower than
// that (a narrow pane, or a list showing its scroll bar) it shrinks so that the other columns stay
// inside the row.
function template(widths: number[]): string {
  const fixed = widths.reduce((sum, width) => sum + width, 0);
  const name = `minmax(max(0px, min(${nameMinimum}px, 100% - ${fixed}px)), 1fr)`;
  return [name, ...widths.map((width) => `${width}px`)].join(' ');
}

// The one template the header and every row share, for the columns that fit.
export function columnTemplate(columns: Columns, fitted: FittedColumns): string {
  const widths = [columns.size];
  if (fitted.modified) widths.push(columns.modified);
  if (fitted.kind) widths.push(columns.kind);
  return template(widths);
}
