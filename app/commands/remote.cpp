#include "app/commands/remote.h"

namespace korvel::commands {

CommandTask remote_connect(CommandContext, ArgReader args)
{
    args.text("url");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask remote_disconnect(CommandContext, ArgReader args)
{
    args.text("url");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome remote_connected(CommandContext&, ArgReader& args)
{
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandOutcome remote_answer(CommandContext&, ArgReader& args)
{
    args.u64("id");
    (void)args.value("answer");
    if (!args.ok())
        return args.refusal();
    return nullptr;
}

CommandOutcome forget_password(CommandContext&, ArgReader& args)
{
    args.text("url");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

CommandTask remote_fetch(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask remote_delete(CommandContext, ArgReader args)
{
    args.texts("paths");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask ssh_hosts(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
