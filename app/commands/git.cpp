/*
 * Answers the git status of a folder as JSON. The look-up runs through run_blocking, and its
 * result becomes an object, or null when the folder is on a server or no status was found.
 */
#include "app/commands/git.h"

#include "core/runtime/blocking.h"
#include "core/git/git_status.h"

namespace korvel::commands {

namespace {

Json git_status_to_json(std::optional<git::GitStatus> const& status)
{
    if (!status)
        return nullptr;
    // Starts as an object, so that a status without entries is written as {} and not as null.
    Json entries = Json::object();
    for (auto const& [name, state] : status->entries)
        entries[name] = git::git_state_name(state);
    Json out = Json::object();
    out["root"] = status->root;
    out["gitDir"] = status->git_dir;
    out["branch"] = status->branch;
    out["detached"] = status->detached;
    out["ahead"] = status->ahead;
    out["behind"] = status->behind;
    out["entries"] = std::move(entries);
    return out;
}

Result<std::optional<git::GitStatus>> git_status_blocking(std::string const& path)
{
    return git::git_status(path);
}

}

CommandTask git_status(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // Folders on servers have no git state.
    if (is_remote(path))
        co_return nullptr;
    // The body may refer to the path because it lives in this coroutine's frame, which stays in
    // place while the look-up is awaited.
    auto status = co_await run_blocking(waits_on(path), [&path] { return git_status_blocking(path); });
    if (status.is_error())
        co_return command_error_from_core(status.release_error());
    co_return git_status_to_json(status.value());
}

}
