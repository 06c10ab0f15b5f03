#pragma once

#include "core/error/result.h"
#include "core/ops/job_records.h"
#include "core/ops/reporter.h"

#include <atomic>

namespace korvel::ops {

// Carries out one job on local items on the calling thread: copies or moves the sources into the
// destination folder, moves them to the Trash, or deletes them. One item's failure becomes an
// ItemError and the run goes on. Answers Cancelled when the flag is seen set or a conflict is
// answered with cancel, and an Error when the destination cannot be used; items already done
// stay done then, and no Outcome tells of them.
Result<Outcome> run(JobSpec const& spec, std::atomic<bool> const& cancel, Reporter& reporter);

}
