#include "app/jobs/job_thread.h"

#include "app/jobs/app_reporter.h"
#include "app/jobs/job_events.h"
#include "core/ops/run.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <pthread.h>
#include <system_error>
#include <thread>

namespace korvel {

namespace {

// Linux keeps 15 bytes of a thread's name and refuses a longer one.
constexpr std::size_t thread_name_limit = 15;

struct JobEnd {
    JobStatus status;
    std::optional<std::string> error;
    std::optional<ops::Outcome> outcome;
};

JobEnd end_of(Result<ops::Outcome> result)
{
    if (result.is_error()) {
        if (result.error().is(ErrorKind::Cancelled))
            return { JobStatus::Cancelled, std::nullopt, std::nullopt };
        return { JobStatus::Failed, result.error().message(), std::nullopt };
    }
    auto outcome = result.release_value();
    auto status = outcome.errors.empty() ? JobStatus::Done : JobStatus::Partial;
    return { status, std::nullopt, std::move(outcome) };
}

boost::asio::awaitable<void> transfer_into(std::optional<Result<ops::Outcome>>* out, transfer::Sides sides,
    ops::Reporter* reporter, ops::JobSpec spec, std::atomic<bool> const* cancel)
{
    out->emplace(co_await transfer::run_transfer(std::move(sides), *reporter, std::move(spec), *cancel));
}

// A job that involves a server runs on an io_context of its own on this thread, so its
// completions and its conflict questions hold up only this job.
Result<ops::Outcome> run_transfer_here(JobLaunch& launch, ops::Reporter& reporter)
{
    std::optional<Result<ops::Outcome>> out;
    try {
        boost::asio::io_context io(1);
        boost::asio::co_spawn(io, transfer_into(&out, std::move(*launch.sides), &reporter, launch.spec, launch.cancel.get()),
            boost::asio::detached);
        io.run();
    } catch (std::exception const& failure) {
        return Error::other(failure.what());
    }
    if (!out)
        return Error::other("The transfer ended without an answer");
    return std::move(*out);
}

void job_worker(JobLaunch launch)
{
    ::pthread_setname_np(::pthread_self(), job_thread_name(launch.id).c_str());
    JobEnd end;
    {
        AppReporter reporter(launch.app, launch.id, launch.answers);
        end = end_of(launch.sides ? run_transfer_here(launch, reporter) : ops::run(launch.spec, *launch.cancel, reporter));
    }
    // The entry leaves the table first, so nothing that reacts to "job-finished" finds it there.
    launch.jobs->remove(launch.id);
    launch.app.emit_text("job-finished", job_finished_text(launch.id, end.status, end.error, end.outcome));
}

}

std::string job_thread_name(std::uint64_t id)
{
    auto name = "korvel-job-" + std::to_string(id);
    if (name.size() > thread_name_limit)
        name.resize(thread_name_limit);
    return name;
}

std::optional<std::string> start_job_thread(JobLaunch launch)
{
    auto jobs = launch.jobs;
    try {
        // Shared only so that the body can be copied into a std::function.
        auto held = std::make_shared<JobLaunch>(std::move(launch));
        jobs->start_thread([held] { job_worker(std::move(*held)); });
    } catch (std::system_error const& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}
