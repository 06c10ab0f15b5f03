#pragma once

#include "app/commands/command_error.h"
#include "app/jobs/jobs.h"
#include "core/ops/job_records.h"
#include "core/transfer/transfer.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace korvel {

// Registers the job, sends "job-started", starts its thread and answers its id. A job given its
// two sides runs as a transfer between them; any other as a local job.
std::variant<std::uint64_t, CommandError> launch_job(shell::AppHandle& app, std::shared_ptr<Jobs> const& jobs, ops::JobSpec spec,
    std::optional<transfer::Sides> sides = std::nullopt);

}
