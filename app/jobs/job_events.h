#pragma once

#include "app/commands/command_error.h"
#include "core/ops/job_records.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel {

// Writers of the job records and of the four job event payloads, keys in the interface's order.

std::string_view job_kind_text(ops::JobKind kind);

Json progress_to_json(ops::Progress const& progress);
Json item_errors_to_json(std::vector<ops::ItemError> const& errors);
Json placed_to_json(std::vector<ops::Placed> const& placed);
Json trashed_to_json(std::vector<recycle::Trashed> const& trashed);
Json outcome_to_json(ops::Outcome const& outcome);

enum class JobStatus { Done, Partial, Failed, Cancelled };
std::string_view job_status_text(JobStatus status);

Json job_started_payload(std::uint64_t id, ops::JobSpec const& spec);
Json job_progress_payload(std::uint64_t id, ops::Progress const& progress);
// `source` and `target` are the Entry objects of the item being placed and of the one in its way.
Json job_conflict_payload(std::uint64_t id, Json source, Json target);
Json job_finished_payload(std::uint64_t id, JobStatus status, std::optional<std::string> const& error,
    std::optional<ops::Outcome> const& outcome);

}
