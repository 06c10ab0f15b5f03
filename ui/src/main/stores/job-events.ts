import type { Entry, ItemError, JobKind, Trashed } from '../../shared/types';

// The payloads of the job events and what a finished job did.

export interface Placed {
  from: string;
  to: string;
}

export interface Progress {
  totalItems: number;
  doneItems: number;
  totalBytes: number;
  doneBytes: number;
  current: string | null;
}

export interface Outcome {
  doneItems: number;
  skipped: number;
  errors: ItemError[];
  created: string[];
  placed: Placed[];
  trashed: Trashed[];
  // Items a Replace moved to the Trash, and paths whose old item it removed for good.
  replaced: Trashed[];
  replacedRemoved: string[];
}

export type JobStatus = 'done' | 'partial' | 'failed' | 'cancelled';

export interface JobStarted {
  id: number;
  kind: JobKind;
  sources: string[];
  destination: string | null;
}

export interface JobProgress {
  id: number;
  progress: Progress;
}

export interface Conflict {
  source: Entry;
  target: Entry;
}

export interface JobConflict {
  id: number;
  conflict: Conflict;
}

export interface JobFinished {
  id: number;
  status: JobStatus;
  error: string | null;
  outcome: Outcome | null;
}
