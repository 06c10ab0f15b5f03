/*
 * Sets up a job's shared cancel flag and answer queue, registers and announces it, then hands both
 * to its thread.
 */
#include "app/jobs/launch_job.h"

#include "app/jobs/job_events.h"
#include "app/jobs/job_thread.h"

namespace korvel {

std::variant<std::uint64_t, CommandError> launch_job(shell::AppHandle& app, std::shared_ptr<Jobs> const& jobs, ops::JobSpec spec,
    std::optional<transfer::Sides> sides)
{
    auto id = jobs->take_id();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto answers = std::make_shared<DecisionQueue>();
    // Inserted before the thread starts: a quick job could otherwise call remove first and leave
    // its entry behind.
    jobs->insert(id, JobEntry(answers, cancel));
    app.emit_text("job-started", job_started_text(id, spec));

    auto failure = start_job_thread(JobLaunch { app, jobs, id, std::move(spec), cancel, answers, std::move(sides) });
    if (failure) {
        jobs->remove(id);
        return command_error_other(*failure);
    }
    return id;
}

}
