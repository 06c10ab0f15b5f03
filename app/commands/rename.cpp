#include "app/commands/rename.h"

namespace korvel::commands {

CommandTask rename_preview(CommandContext, ArgReader args)
{
    args.texts("paths");
    (void)args.value("rule");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask rename_apply(CommandContext, ArgReader args)
{
    args.texts("paths");
    (void)args.value("rule");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask rename_batch(CommandContext, ArgReader args)
{
    args.text_pairs("pairs");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
