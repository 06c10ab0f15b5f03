#include "app/jobs/launch_job.h"

#include "app/jobs/job_events.h"
#include "app/jobs/job_thread.h"

#include <algorithm>

namespace korvel {

namespace {

bool involves_server(ops::JobSpec const& spec)
{
    if (spec.destination && is_remote(*spec.destination))
        return true;
    return std::any_of(spec.sources.begin(), spec.sources.end(), [](auto const& source) { return is_remote(source); });
}

CommandError refuse_server_job(ops::JobSpec const& spec)
{
    if (spec.kind == ops::JobKind::Trash || spec.kind == ops::JobKind::Delete)
        return remote_refusal();
    if (spec.sources.empty() || !spec.destination)
        return command_error_other("Nothing to copy, or nowhere to copy it");
    return command_error_other("Servers aren\u2019t available yet.");
}

}

std::variant<std::uint64_t, CommandError> launch_job(shell::AppHandle& app, std::shared_ptr<Jobs> const& jobs, ops::JobSpec spec,
    std::optional<transfer::Sides> sides)
{
    if (!sides && involves_server(spec))
        return refuse_server_job(spec);

    auto id = jobs->take_id();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto answers = std::make_shared<DecisionQueue>();
    jobs->insert(id, JobEntry(answers, cancel));
    app.emit("job-started", job_started_payload(id, spec));

    auto failure = start_job_thread(JobLaunch { app, jobs, id, std::move(spec), cancel, answers, std::move(sides) });
    if (failure) {
        jobs->remove(id);
        return command_error_other(*failure);
    }
    return id;
}

}
