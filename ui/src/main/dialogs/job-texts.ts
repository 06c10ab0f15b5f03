import { formatDate, formatSize } from '../../shared/format';
import { baseName } from '../../shared/platform';
import type { Entry } from '../../shared/types';
import type { Progress } from '../stores/job-events';
import type { JobRecord } from '../stores/jobs.svelte';

// The texts and numbers the jobs panel and the conflict question show for a job.

type JobView = Pick<JobRecord, 'kind' | 'sources' | 'destination' | 'progress' | 'conflict' | 'status'>;

export function jobStatusText(job: JobView): string {
  if (job.status === 'done') return 'Done';
  if (job.status === 'cancelled') return 'Stopped';
  if (job.conflict !== null) return 'Waiting for your answer…';
  const progress = job.progress;
  if (progress === null) return 'Preparing…';
  if (job.kind === 'trash' || job.kind === 'delete' || progress.totalBytes === 0)
    return `${progress.doneItems.toLocaleString()} of ${progress.totalItems.toLocaleString()}`;
  return `${formatSize(progress.doneBytes)} of ${formatSize(progress.totalBytes)}`;
}

// The item in work, shown while the job runs: while a question is pending that is the item it asks
// about, which the last progress report may not have named yet.
export function jobCurrentText(job: Pick<JobView, 'progress' | 'conflict' | 'status'>): string {
  if (job.status !== 'running') return '';
  return job.conflict?.source.name ?? job.progress?.current ?? '';
}

// How full the bar is, from 0 to 1.
export function jobFill(job: Pick<JobView, 'progress' | 'status'>): number {
  if (job.status === 'done') return 1;
  const progress: Progress | null = job.progress;
  if (progress === null) return 0;
  if (progress.totalBytes > 0) return Math.min(1, progress.doneBytes / progress.totalBytes);
  if (progress.totalItems > 0) return Math.min(1, progress.doneItems / progress.totalItems);
  return 0;
}

export function conflictTitle(target: Entry): string {
  return `“${target.name}” already exists`;
}

export function conflictText(destination: string | null): string {
  const where = destination === null ? 'The destination' : `“${baseName(destination) || destination}”`;
  return `${where} already has an item with this name. Replace it, skip this item, or keep both and give the new one a numbered name.`;
}

// "Apply to all" is offered only while more than one item of the job is left.
export function offersApplyToAll(job: Pick<JobView, 'progress' | 'sources'>): boolean {
  if (job.progress !== null) return job.progress.totalItems - job.progress.doneItems > 1;
  return job.sources.length > 1;
}

function isNewer(entry: Entry, other: Entry): boolean {
  if (!entry.modified || !other.modified) return false;
  return entry.modified > other.modified;
}

// The line under an entry's name: its size or "Folder", its date, and whether it is the newer one.
export function entryLine(entry: Entry, other: Entry, now = Date.now()): string {
  const size = entry.kind === 'file' ? formatSize(entry.size) : 'Folder';
  const newer = isNewer(entry, other) ? ' · newer' : '';
  return `${size} · ${formatDate(entry.modified, now)}${newer}`;
}

export function sourceLabel(job: Pick<JobView, 'kind'>): string {
  return job.kind === 'move' ? 'Moving' : 'Copying';
}
