#include "app/commands/terminal.h"

#include "app/terminal/open_terminal.h"
#include "core/pty/cd_command.h"
#include "core/runtime/blocking.h"
#include "core/util/shown_path.h"

namespace korvel::commands {

namespace {

CommandOutcome answer_write(Result<void> written)
{
    if (written.is_error())
        return command_error_from_core(written.release_error());
    return nullptr;
}

}

CommandTask term_open(CommandContext context, ArgReader args)
{
    auto cwd = args.place("cwd");
    auto cols = args.u16("cols");
    auto rows = args.u16("rows");
    auto channel = args.channel("onEvent", context.app, context.window);
    if (!args.ok())
        co_return args.refusal();
    // A cwd that is not an absolute location is no folder: the shell starts at home, as for any
    // other such cwd, rather than in a folder named from Korvel's own working folder.
    if (refuse_relative_location(cwd))
        cwd.clear();
    // A folder shown with U+FFFD starts the shell in that folder, found by its real bytes.
    auto real = co_await run_blocking(waits_on(cwd), [&cwd] { return real_path_of_shown(cwd); });
    if (real.is_error())
        co_return command_error_from_core(real.release_error());
    cwd = real.release_value();
    auto& terminals = *context.state.terminals;
    auto id = terminals.take_id();
    auto opened = open_terminal(terminals, id, cwd, cols, rows, std::move(channel));
    if (opened.is_error())
        co_return command_error_from_core(opened.release_error());
    co_return Json(id);
}

CommandTask term_write(CommandContext context, ArgReader args)
{
    auto id = args.u32("id");
    auto data = args.text("data");
    if (!args.ok())
        co_return args.refusal();
    auto session = context.state.terminals->find(id);
    if (!session)
        co_return nullptr;
    co_return answer_write(session->send(std::move(data)));
}

constexpr char const* control_character_refusal =
    "This folder\u2019s name holds a control character, so Korvel won\u2019t type it into the terminal.";

CommandTask term_cd(CommandContext context, ArgReader args)
{
    auto id = args.u32("id");
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // A control character would reach the shell's line editor as a key: Ctrl-U and a carriage
    // return in a folder's name would erase the line and run whatever follows.
    if (pty::holds_control_character(path))
        co_return command_error_other(control_character_refusal);
    auto session = context.state.terminals->find(id);
    if (!session)
        co_return nullptr;
    auto pid = session->pid();
    auto line = pty::cd_command(path, pid ? pty::cd_quoting_of_process(*pid) : pty::CdQuoting::plain);
    if (!line)
        co_return command_error_other(control_character_refusal);
    co_return answer_write(session->send(std::move(*line)));
}

CommandOutcome term_resize(CommandContext& context, ArgReader& args)
{
    auto id = args.u32("id");
    auto cols = args.u16("cols");
    auto rows = args.u16("rows");
    if (!args.ok())
        return args.refusal();
    auto session = context.state.terminals->find(id);
    if (!session)
        return nullptr;
    auto resized = session->resize(cols, rows);
    if (resized.is_error())
        return command_error_from_core(resized.release_error());
    return nullptr;
}

CommandTask term_info(CommandContext context, ArgReader args)
{
    auto id = args.u32("id");
    if (!args.ok())
        co_return args.refusal();
    Json info = Json::object();
    info["cwd"] = nullptr;
    info["idle"] = nullptr;
    auto session = context.state.terminals->find(id);
    if (!session)
        co_return info;
    if (auto cwd = session->cwd())
        info["cwd"] = *cwd;
    if (auto idle = session->idle())
        info["idle"] = *idle;
    co_return info;
}

CommandOutcome term_close(CommandContext& context, ArgReader& args)
{
    auto id = args.u32("id");
    if (!args.ok())
        return args.refusal();
    (void)context.state.terminals->close(id);
    return nullptr;
}

}
