#include "app/commands/places.h"

namespace korvel::commands {

CommandTask places(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask disk_space(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask folder_size(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask templates(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask create_file(CommandContext, ArgReader args)
{
    args.text("parent");
    args.text("name");
    args.optional_text("template");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask create_links(CommandContext, ArgReader args)
{
    args.texts("paths");
    args.text("destination");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome watch_dir(CommandContext&, ArgReader& args)
{
    args.text("pane");
    args.text("path");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

CommandOutcome watch_repo(CommandContext&, ArgReader& args)
{
    args.text("pane");
    args.optional_text("gitDir");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

}
