#include "app/commands/jobs.h"

#include "app/commands/drop_later.h"
#include "app/commands/pool.h"
#include "app/jobs/job_events.h"
#include "app/jobs/job_readers.h"
#include "app/jobs/job_sides.h"
#include "app/jobs/launch_job.h"
#include "core/recycle/put_back.h"

#include <variant>

namespace korvel::commands {

CommandTask start_job(CommandContext context, ArgReader args)
{
    auto spec = args.record("spec", read_job_spec);
    args.check_locations(spec.sources);
    if (spec.destination)
        args.check_location(*spec.destination);
    if (!args.ok())
        co_return args.refusal();
    std::optional<transfer::Sides> sides;
    if (involves_server(spec)) {
        // Each look-up may connect and ask its questions; the id is taken only afterwards.
        auto found = co_await job_sides(context.state.servers, spec);
        if (found.is_error())
            co_return found.release_error();
        sides = found.release_value();
    }
    auto launched = launch_job(context.app, context.state.jobs, std::move(spec), std::move(sides));
    if (auto const* error = std::get_if<CommandError>(&launched))
        co_return *error;
    co_return Json(std::get<std::uint64_t>(launched));
}

CommandOutcome cancel_job(CommandContext& context, ArgReader& args)
{
    auto id = args.u64("id");
    if (!args.ok())
        return args.refusal();
    context.state.jobs->cancel(id);
    return nullptr;
}

CommandOutcome answer_conflict(CommandContext& context, ArgReader& args)
{
    auto id = args.u64("id");
    auto decision = args.record("decision", read_decision);
    if (!args.ok())
        return args.refusal();
    context.state.jobs->answer(id, decision);
    return nullptr;
}

namespace {

CommandOutcome put_back_blocking(std::vector<recycle::Trashed> const& items)
{
    std::vector<ops::ItemError> errors;
    auto put_back = std::make_shared<recycle::PutBack>();
    for (auto const& item : items) {
        auto result = (*put_back)(item);
        if (result.is_error())
            errors.push_back({ item.original, result.error().message() });
    }
    // The items are back: their records are removed after the answer, on the pool, as the
    // PutBack goes.
    drop_on_pool(std::move(put_back));
    return item_errors_to_json(errors);
}

}

CommandTask put_back(CommandContext, ArgReader args)
{
    auto items = args.record("items", read_trashed_list);
    // The original's bytes come from the item's own record in the trash.
    for (auto& item : items) {
        args.check_absolute(item.original);
        args.check_location(item.token);
    }
    if (!args.ok())
        co_return args.refusal();
    // The body captures by reference: it runs to its end before this command goes on.
    co_return co_await run_pool(waits_on_first(items, &recycle::Trashed::original), [&items] { return put_back_blocking(items); });
}

}
