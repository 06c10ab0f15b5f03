#pragma once

#include "app/commands/args.h"
#include "core/ops/job_records.h"

#include <vector>

namespace korvel {

// Readers of the job records from a command's arguments: an object read by key (a repeated key
// refused) or an array read by position. Each names the field, record or text it refuses.
Decoded<ops::JobKind> read_job_kind(Json const& value);
Decoded<ops::ConflictPolicy> read_conflict_policy(Json const& value);
Decoded<ops::Resolution> read_resolution(Json const& value);
Decoded<ops::JobSpec> read_job_spec(Json const& value);
Decoded<ops::Decision> read_decision(Json const& value);
// A list of {"original", "token"} objects, both keys required.
Decoded<std::vector<recycle::Trashed>> read_trashed_list(Json const& value);

}
