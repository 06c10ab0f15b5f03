/*
 * Runs the desktop commands: each reads its arguments, answers a refusal if they are bad, and then
 * calls a native function. Except for open_url, that call goes through run_pool, with a body that
 * refers to locals of the waiting coroutine. Core errors become CommandErrors, and success without
 * a value becomes null. Commands that open, reveal or compress files refuse server locations
 * before any pool work starts.
 */
#include "app/commands/native.h"

#include "app/commands/pool.h"
#include "app/native/compress.h"
#include "app/native/eject.h"
#include "app/native/launch.h"
#include "app/native/mount.h"
#include "app/native/open_with.h"
#include "app/remote/mount_prompts.h"
#include "core/util/utf8.h"

namespace korvel::commands {

namespace {

// A share's questions go to the desktop's dialogs, else to the page.
struct Asking {
    // The page is made only when there is a prompter to give it. Either pointer in asking may be
    // null, and both may be.
    explicit Asking(CommandContext const& context)
    {
        if (context.state.servers && context.state.servers->prompter)
            page.emplace(context.state.servers->prompter);
        asking = { context.state.mount_dialogs.get(), page ? &*page : nullptr };
    }
    // asking may point at this object's own page, so a copy would still point into the original.
    // Declaring these also leaves the type without a move.
    Asking(Asking const&) = delete;
    Asking& operator=(Asking const&) = delete;
    std::optional<PromptMountQuestions> page;
    native::MountAsking asking;
};

// For calls that have nothing to report but success, which the interface receives as null.
CommandOutcome null_or_error(Result<void> result)
{
    if (result.is_error())
        return command_error_from_core(result.release_error());
    return nullptr;
}

}

// Off the main thread, as every command that looks up a location: a name shown with U+FFFD is
// found by reading its folder.
CommandTask open_path(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // Asked only after args.ok(), when the path is known to have been read properly.
    if (auto refused = guard_local(path))
        co_return *refused;
    co_return co_await run_pool(waits_on(path), [&path]() -> CommandOutcome { return null_or_error(native::open_path(path)); });
}

// The file manager may take up to its time-out to answer over D-Bus: off the main thread.
CommandTask reveal_path(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    if (auto refused = guard_local(path))
        co_return *refused;
    co_return co_await run_pool(waits_on(path), [&path]() -> CommandOutcome { return null_or_error(native::reveal_path(path)); });
}

// Same steps as open_path: check the arguments, refuse a server, then run on the pool.
CommandTask open_terminal(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    if (auto refused = guard_local(path))
        co_return *refused;
    co_return co_await run_pool(waits_on(path), [&path]() -> CommandOutcome { return null_or_error(native::open_terminal(path)); });
}

// Calls the native function directly on the main thread, so that call holds up the thread until it
// returns. The argument is read as a place, not a location, and has no guard_local check.
CommandOutcome open_url(CommandContext&, ArgReader& args)
{
    auto url = args.place("url");
    if (!args.ok())
        return args.refusal();
    return null_or_error(native::open_url(url));
}

CommandTask open_with(CommandContext, ArgReader args)
{
    auto paths = args.locations("paths");
    auto app = args.location("app");
    if (!args.ok())
        co_return args.refusal();
    // One server path refuses the whole request before the application is started, so no part of
    // the selection is opened.
    for (auto const& path : paths) {
        if (auto refused = guard_local(path))
            co_return *refused;
    }
    auto body = [&paths, &app]() -> CommandOutcome { return null_or_error(native::open_with_blocking(paths, app)); };
    co_return co_await run_pool(waits_on_first(paths), std::move(body));
}

CommandTask open_with_apps(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // A file on a server gets an empty list instead of a refusal, so the caller still receives an
    // array.
    if (is_remote(path))
        co_return Json::array();
    auto cache = context.app.cache_dir();
    // Without this check an empty folder name would turn the icon path into /app-icons, at the
    // root of the file system.
    if (cache.empty())
        co_return command_error_other("The application cache folder isn\u2019t known.");
    auto icons = cache + "/app-icons";
    // The theme callback may be unset, which leaves the name empty. It is called before the pool
    // body starts, and the body only reads the resulting string.
    auto theme = context.state.icon_theme_name ? context.state.icon_theme_name() : std::string();
    auto body = [&path, &icons, &theme]() -> CommandOutcome {
        Json list = Json::array();
        for (auto const& app : native::open_with_apps_blocking(path, icons, theme)) {
            // An application without an icon keeps the key with null, so every object in the list
            // has the same four keys.
            list.push_back(Json { { "name", app.name }, { "path", app.path },
                { "isDefault", app.is_default },
                { "icon", app.icon ? Json(*app.icon) : Json(nullptr) } });
        }
        return list;
    };
    co_return co_await run_pool(waits_on(path), std::move(body));
}

CommandTask compress(CommandContext, ArgReader args)
{
    auto paths = args.locations("paths");
    if (!args.ok())
        co_return args.refusal();
    // All paths are checked before the archive is begun, so a mixed selection leaves nothing half
    // done.
    for (auto const& path : paths) {
        if (auto refused = guard_local(path))
            co_return *refused;
    }
    auto body = [&paths]() -> CommandOutcome {
        auto archive = native::compress_blocking(paths);
        if (archive.is_error())
            return command_error_from_core(archive.release_error());
        // A file name on Linux can hold bytes that are not valid UTF-8, which the JSON library
        // refuses to write by default; the text is made valid first.
        return Json(lossy_utf8(archive.value()));
    };
    co_return co_await run_pool(waits_on_first(paths), std::move(body));
}

CommandTask eject(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // Lives in the coroutine's frame and is declared before the body that refers to it, so it is
    // still there for questions asked while the pool works.
    Asking asking(context);
    auto body = [&path, &asking]() -> CommandOutcome { return null_or_error(native::eject_blocking(path, asking.asking)); };
    // System tools: a disk that stopped answering is still ejected.
    co_return co_await run_pool(waits_on_nothing, std::move(body));
}

CommandTask mount_url(CommandContext context, ArgReader args)
{
    auto url = args.place("url");
    if (!args.ok())
        co_return args.refusal();
    Asking asking(context);
    auto body = [&url, &asking]() -> CommandOutcome {
        auto folder = native::mount_url_blocking(url, asking.asking);
        if (folder.is_error())
            return command_error_from_core(folder.release_error());
        // Three outcomes are told apart: an error, a success that names no folder, answered with
        // null, and a folder whose path is answered as text.
        if (!folder.value())
            return nullptr;
        return Json(lossy_utf8(*folder.value()));
    };
    co_return co_await run_pool(waits_on_nothing, std::move(body));
}

}
