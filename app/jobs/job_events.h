#pragma once

#include "app/commands/command_error.h"
#include "core/ops/job_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Writers of the job records and of the four job event payloads, keys in the interface's order.

std::string_view job_kind_text(ops::JobKind kind);

Json progress_to_json(ops::Progress const& progress);
Json item_errors_to_json(std::vector<ops::ItemError> const& errors);
// The outcome and the payloads that carry one entry per item are written as text: a job of
// 20,000 items would otherwise build, copy and dump 60,000 values on its way to the page.
std::string outcome_text(ops::Outcome const& outcome);

enum class JobStatus { Done, Partial, Failed, Cancelled };
std::string_view job_status_text(JobStatus status);

std::string job_started_text(std::uint64_t id, ops::JobSpec const& spec);
Json job_progress_payload(std::uint64_t id, ops::Progress const& progress);
// `source` and `target` are the Entry objects of the item being placed and of the one in its way.
Json job_conflict_payload(std::uint64_t id, Json source, Json target);
std::string job_finished_text(std::uint64_t id, JobStatus status, std::optional<std::string> const& error,
    std::optional<ops::Outcome> const& outcome);

}
