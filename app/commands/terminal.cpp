#include "app/commands/terminal.h"

namespace korvel::commands {

CommandTask term_open(CommandContext context, ArgReader args)
{
    args.text("cwd");
    args.u16("cols");
    args.u16("rows");
    args.channel("onEvent", context.app, context.window);
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask term_write(CommandContext, ArgReader args)
{
    args.u32("id");
    args.text("data");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask term_cd(CommandContext, ArgReader args)
{
    args.u32("id");
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome term_resize(CommandContext&, ArgReader& args)
{
    args.u32("id");
    args.u16("cols");
    args.u16("rows");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandTask term_info(CommandContext, ArgReader args)
{
    args.u32("id");
    if (!args.ok())
        co_return args.refusal();
    Json info = Json::object();
    info["cwd"] = nullptr;
    info["idle"] = nullptr;
    co_return info;
}

CommandOutcome term_close(CommandContext&, ArgReader& args)
{
    args.u32("id");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

}
