/*
 * Finds a request's command by name in a fixed table and runs it the way its entry says. Main
 * commands run and answer before dispatch_command returns; the others are spawned as coroutines on
 * the runtime, which own their context, arguments and reply. An exception thrown by a command
 * becomes an error outcome on either path, so the reply is still answered. The look-up comes
 * before anything is moved out of the request, which lets an unknown name be handed back intact.
 */
#include "app/commands/dispatch.h"

#include "app/commands/browse.h"
#include "app/commands/git.h"
#include "app/commands/jobs.h"
#include "app/commands/native.h"
#include "app/commands/places.h"
#include "app/commands/remote.h"
#include "app/commands/rename.h"
#include "app/commands/settings.h"
#include "app/commands/terminal.h"
#include "core/runtime/blocking.h"

#include <array>
#include <atomic>
#include <exception>

namespace korvel {

namespace {

// The other function pointer stays null. dispatch_command picks the pointer by runs_on alone, so
// the two must agree.
constexpr CommandEntry on_main(std::string_view name, MainCommand command)
{
    return { name, RunsOn::Main, command, nullptr };
}

constexpr CommandEntry as_task(std::string_view name, TaskCommand command)
{
    return { name, RunsOn::Task, nullptr, command };
}

// Differs from as_task only in the recorded RunsOn. dispatch_command spawns both alike, so the
// command's own body has to send its blocking work to the pool.
constexpr CommandEntry on_pool(std::string_view name, TaskCommand command)
{
    return { name, RunsOn::TaskPool, nullptr, command };
}

using namespace commands;

// The size is part of the type: adding a command means raising the count, as more initialisers
// than that do not compile.
std::array<CommandEntry, 48> const table = {
    as_task("list_dir", list_dir),
    as_task("stat", stat),
    as_task("rename", rename),
    as_task("create_dir", create_dir),
    as_task("read_text", read_text),
    on_pool("details", details),
    on_main("home_dir", home_dir),
    on_pool("resolve_path", resolve_path),
    as_task("open_settings", open_settings),
    as_task("start_job", start_job),
    on_main("cancel_job", cancel_job),
    on_main("answer_conflict", answer_conflict),
    on_pool("rename_preview", rename_preview),
    on_pool("rename_apply", rename_apply),
    on_pool("rename_batch", rename_batch),
    on_pool("places", places),
    on_pool("disk_space", disk_space),
    on_pool("folder_size", folder_size),
    on_pool("templates", templates),
    on_pool("create_file", create_file),
    on_pool("create_links", create_links),
    on_pool("put_back", put_back),
    on_pool("watch_dir", watch_dir),
    on_pool("watch_repo", watch_repo),
    on_pool("open_path", open_path),
    on_pool("reveal_path", reveal_path),
    on_pool("open_terminal", open_terminal),
    on_main("open_url", open_url),
    on_pool("open_with", open_with),
    on_pool("open_with_apps", open_with_apps),
    on_pool("compress", compress),
    on_pool("eject", eject),
    on_pool("mount_url", mount_url),
    as_task("remote_connect", remote_connect),
    as_task("remote_disconnect", remote_disconnect),
    on_main("remote_connected", remote_connected),
    on_main("remote_answer", remote_answer),
    on_pool("forget_password", forget_password),
    as_task("remote_fetch", remote_fetch),
    as_task("remote_delete", remote_delete),
    on_pool("ssh_hosts", ssh_hosts),
    as_task("term_open", term_open),
    as_task("term_write", term_write),
    as_task("term_cd", term_cd),
    on_main("term_resize", term_resize),
    as_task("term_info", term_info),
    on_main("term_close", term_close),
    on_pool("git_status", git_status),
};

// Every name of the table is 4 to 17 bytes long.
constexpr std::size_t shortest_name = 4;
// Set by "remote_disconnect", as the lower bound is by "stat". A table name outside the two bounds
// would be refused by find_command before the search, so they change together with the table.
constexpr std::size_t longest_name = 17;

// Call it only from inside a catch block, while the exception it describes is still being handled.
CommandOutcome escaped_failure()
{
    return command_error_from_shell(detail::describe_current_exception());
}

// References are enough here, because the command has finished by the time this returns.
CommandOutcome run_main(MainCommand command, CommandContext& context, ArgReader& args)
{
    try {
        return command(context, args);
    } catch (...) {
        return escaped_failure();
    }
}

// Owns the request's answer for the life of the task. A free coroutine taking everything by
// value: g++ 12 mishandles coroutine lambdas with captures.
boost::asio::awaitable<void> run_task(TaskCommand command, CommandContext context, ArgReader args, shell::Reply reply)
{
    // Empty until the command has either returned or thrown; both paths fill it before it is read.
    std::optional<CommandOutcome> outcome;
    try {
        outcome.emplace(co_await command(std::move(context), std::move(args)));
    } catch (...) {
        outcome.emplace(escaped_failure());
    }
    // Stands outside the try block, so that a failure while answering is not caught and answered a
    // second time.
    std::move(*outcome).answer(reply);
}

}

std::span<CommandEntry const> command_table()
{
    return table;
}

std::optional<CommandEntry> find_command(std::string_view name)
{
    // Spares the search for names that cannot match: "ls" has 2 bytes and is refused at once.
    if (name.size() < shortest_name || name.size() > longest_name)
        return std::nullopt;
    for (auto const& entry : table) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

// An unknown name answers false, just as a task command does, so false alone does not show that
// the command exists.
bool runs_in_place(std::string_view name)
{
    auto entry = find_command(name);
    return entry && entry->runs_on == RunsOn::Main;
}

bool dispatch_command(shell::Request& request, CommandEnvironment const& environment)
{
    auto entry = find_command(request.key);
    if (!entry)
        return false;
    // From here on the caller's request is moved-from, and this function must answer it.
    auto taken = std::move(request);
    // Shared by all calls and atomic, so requests from several threads still get distinct numbers.
    // The increment comes first, so the first known command gets 1; unknown names use up no
    // number.
    static std::atomic<std::uint64_t> arrived { 0 };
    CommandContext context { environment.app, environment.state, environment.runtime, std::move(taken.window),
        ++arrived };
    ArgReader args(std::move(taken.key), std::move(taken.args), taken.repeated);
    if (entry->runs_on == RunsOn::Main) {
        run_main(entry->main, context, args).answer(taken.reply);
        return true;
    }
    // Everything is moved into the coroutine, since these locals end with this call while the task
    // may run long after it.
    environment.runtime.spawn(run_task(entry->task, std::move(context), std::move(args), std::move(taken.reply)));
    return true;
}

// The environment is copied into the handler, but its members are references: app, state and
// runtime must outlive the handler.
shell::CommandHandler make_command_handler(CommandEnvironment environment)
{
    return [environment](shell::Request& request) { return dispatch_command(request, environment); };
}

}
