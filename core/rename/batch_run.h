#pragma once

#include "core/error/result.h"
#include "core/rename/batch_plan.h"
#include "core/rename/rename_pairs_locked.h"

namespace korvel::rename {

// Carries out a plan, one rename at a time: moves onto free names, swaps round the rings (through
// one temporary name where the file system cannot swap), with the journal written first where a
// ring needs it and removed at the end. A failure undoes everything done, last first; an item
// that cannot be put back is named in the answer, with where it now is.
Result<void> run_batch(BatchPlan plan, BatchMoves const& moves);

}
