#include "app/commands/native.h"

namespace korvel::commands {

CommandOutcome open_path(CommandContext&, ArgReader& args)
{
    args.text("path");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandOutcome reveal_path(CommandContext&, ArgReader& args)
{
    args.text("path");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandOutcome open_terminal(CommandContext&, ArgReader& args)
{
    args.text("path");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandOutcome open_url(CommandContext&, ArgReader& args)
{
    args.text("url");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandTask open_with(CommandContext, ArgReader args)
{
    args.texts("paths");
    args.text("app");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask open_with_apps(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask compress(CommandContext, ArgReader args)
{
    args.texts("paths");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask eject(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask mount_url(CommandContext, ArgReader args)
{
    args.text("url");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
