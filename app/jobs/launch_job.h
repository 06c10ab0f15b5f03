#pragma once

#include "app/commands/command_error.h"
#include "app/jobs/jobs.h"
#include "core/ops/job_records.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace korvel {

// Registers the job, sends "job-started", starts its thread and answers its id. A job that names
// a server is refused before any id is taken: trash and delete with code "remote", the rest until
// transfers with servers are built.
std::variant<std::uint64_t, CommandError> launch_job(shell::AppHandle& app, std::shared_ptr<Jobs> const& jobs, ops::JobSpec spec);

}
