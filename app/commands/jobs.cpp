#include "app/commands/jobs.h"

namespace korvel::commands {

CommandTask start_job(CommandContext, ArgReader args)
{
    (void)args.value("spec");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome cancel_job(CommandContext&, ArgReader& args)
{
    args.u64("id");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

CommandOutcome answer_conflict(CommandContext&, ArgReader& args)
{
    args.u64("id");
    (void)args.value("decision");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

CommandTask put_back(CommandContext, ArgReader args)
{
    (void)args.value("items");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
