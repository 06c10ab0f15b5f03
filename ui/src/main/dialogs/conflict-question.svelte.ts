import type { Decision, Resolution } from '../../shared/types';
import type { JobRecord } from '../stores/jobs.svelte';
import { offersApplyToAll } from './job-texts';

export interface AskingJobs {
  readonly asking: JobRecord | null;
  answer(id: number, decision: Decision): void;
}

// The conflict question on screen: the job asked (the first waiting one, in start order) and the
// "Apply to all" box, which starts unticked for every question.
export class ConflictQuestion {
  applyToAll = $state(false);
  #jobs: AskingJobs;

  constructor(jobs: AskingJobs) {
    this.#jobs = jobs;
  }

  get job(): JobRecord | null {
    return this.#jobs.asking;
  }

  answer(resolution: Resolution): void {
    const job = this.job;
    if (!job) return;
    const applyToAll = this.applyToAll && offersApplyToAll(job);
    this.applyToAll = false;
    this.#jobs.answer(job.id, { resolution, applyToAll });
  }
}
