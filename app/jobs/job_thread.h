#pragma once

#include "app/jobs/decision_queue.h"
#include "app/jobs/jobs.h"
#include "core/ops/job_records.h"
#include "core/transfer/transfer.h"
#include "shell/bridge/request.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

// What a job thread takes with it.
struct JobLaunch {
    shell::AppHandle& app;
    std::shared_ptr<Jobs> jobs;
    std::uint64_t id;
    ops::JobSpec spec;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<DecisionQueue> answers;
    // The two file systems of a job that involves a server; none for the local engine.
    std::optional<transfer::Sides> sides { };
};

// "korvel-job-{id}", cut to the 15 bytes a Linux thread name holds.
std::string job_thread_name(std::uint64_t id);

// Starts the detached thread that runs the job, removes its entry and then sends "job-finished".
// Answers the system's description when the thread cannot be started.
std::optional<std::string> start_job_thread(JobLaunch launch);

}
