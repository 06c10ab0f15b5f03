#include "app/commands/remote.h"

#include "app/commands/pool.h"
#include "app/remote/prompt_answer_reader.h"
#include "app/remote/ssh_hosts_json.h"
#include "core/ssh_config/ssh_config.h"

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

CommandOutcome remote_answer(CommandContext& context, ArgReader& args)
{
    auto id = args.u64("id");
    auto answer = args.record("answer", prompt_answer_from_json);
    if (!args.ok())
        return args.refusal();
    if (auto const& servers = context.state.servers; servers && servers->prompter)
        servers->prompter->answer(id, std::move(answer));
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
    // Proxy values are only listed: nothing here or anywhere else runs them.
    auto body = [] { return CommandOutcome(ssh_hosts_to_json(ssh_config::list_ssh_hosts())); };
    auto outcome = co_await run_pool(body);
    co_return outcome;
}

}
