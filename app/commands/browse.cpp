/*
 * Answers the page's browsing requests, mostly as coroutines that read their arguments, check them
 * once and then wait for the work. Listing, stat, rename and new folders go through the session
 * that session_for_path gives for the location. Previews of local files, details and typed
 * locations run blocking work on a pool instead. Failures from the core become a CommandError, and
 * results are turned into JSON. Lambdas given to the pool refer to locals of the suspended
 * coroutine, so each one must be awaited before those locals go away.
 */
#include "app/commands/browse.h"

#include "app/commands/drop_later.h"
#include "app/commands/json_text_writer.h"
#include "app/commands/listing.h"
#include "app/commands/pool.h"
#include "app/commands/serialize.h"
#include "app/commands/sort_spec_reader.h"
#include "app/commands/vfs_preview.h"
#include "app/remote/session.h"
#include "core/info/details.h"
#include "core/local/resolve.h"
#include "core/preview/text_preview.h"
#include "core/rename/kept_bytes.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

#include <cstdlib>

namespace korvel::commands {

namespace {

// Answers the Entry that one Vfs operation gives, or its error.
CommandOutcome entry_outcome(Result<Entry> result)
{
    if (result.is_error())
        return command_error_from_core(result.release_error());
    return entry_to_json(result.release_value());
}

}

CommandTask list_dir(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    auto sort = args.record("sort", sort_spec_from_json);
    auto show_hidden = args.boolean("showHidden");
    if (!args.ok())
        co_return args.refusal();
    auto session = co_await session_for_path(context.state.servers, path);
    if (session.is_error())
        co_return session.release_error();
    auto vfs = session.release_value();
    // The path is passed without a move, since build_listing still needs it below.
    auto listed = co_await vfs->list(path);
    if (listed.is_error())
        co_return command_error_from_core(listed.release_error());
    auto listing = build_listing(*vfs, std::move(path), listed.release_value(), sort, show_hidden);
    // The session's handle is needed until build_listing has used it; nothing after this point
    // does, so it is let go before the text is written.
    vfs.reset();
    // Written as text straight from the listing, without a Json value in between. This has to come
    // before the listing is moved away on the next line.
    JsonText text { listing_to_json_text(listing) };
    drop_later(std::move(listing));
    co_return std::move(text);
}

CommandTask stat(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    auto session = co_await session_for_path(context.state.servers, path);
    if (session.is_error())
        co_return session.release_error();
    // The session stays in this coroutine's frame while the operation is awaited, so the object
    // being called lives until it has finished.
    auto entry = co_await session.value()->stat(std::move(path));
    co_return entry_outcome(std::move(entry));
}

CommandTask rename(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    auto new_name = args.text("newName");
    if (!args.ok())
        co_return args.refusal();
    auto session = co_await session_for_path(context.state.servers, path);
    if (session.is_error())
        co_return session.release_error();
    // A server's location arrives as shown, U+FFFD and all; the bytes it stands for are needed below.
    if (holds_replacement(path)) {
        // The path is moved out and is filled again only on success; the error branch returns
        // without touching it.
        auto real = co_await session.value()->real_location(std::move(path));
        if (real.is_error())
            co_return command_error_from_core(real.release_error());
        path = real.release_value();
    }
    // The name was edited from the one shown: the parts left as they were keep the item's bytes.
    new_name = rename::keep_unchanged_bytes_of(path, new_name);
    // The path can be given up only now: keep_unchanged_bytes_of compared the new name with it,
    // and needed its real bytes for that.
    auto entry = co_await session.value()->rename(std::move(path), std::move(new_name));
    co_return entry_outcome(std::move(entry));
}

// The parent passes the location checks, while the name is only read as a string and goes to the
// session as typed.
CommandTask create_dir(CommandContext context, ArgReader args)
{
    auto parent = args.location("parent");
    auto name = args.text("name");
    if (!args.ok())
        co_return args.refusal();
    auto session = co_await session_for_path(context.state.servers, parent);
    if (session.is_error())
        co_return session.release_error();
    auto entry = co_await session.value()->create_dir(std::move(parent), std::move(name));
    co_return entry_outcome(std::move(entry));
}

CommandTask read_text(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    auto max_bytes = args.u64("maxBytes");
    if (!args.ok())
        co_return args.refusal();
    if (!is_remote(path)) {
        // A local file needs no session. The lambda may hold the path by reference because this
        // coroutine, and the path with it, waits until the read is done.
        auto local = co_await run_blocking(waits_on(path), [&path, max_bytes] { return preview::read_text(path, max_bytes); });
        if (local.is_error())
            co_return command_error_from_core(local.release_error());
        co_return text_preview_to_json(local.release_value());
    }
    auto session = co_await session_for_url(context.state.servers, path);
    if (session.is_error())
        co_return session.release_error();
    // Both the session and the path are given up here; only the result is used afterwards.
    auto remote = co_await read_text_through(session_vfs(session.release_value()), std::move(path), max_bytes);
    if (remote.is_error())
        co_return command_error_from_core(remote.release_error());
    co_return text_preview_to_json(remote.release_value());
}

CommandTask details(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // This runs before any work is queued, so a refused path never reaches the pool.
    if (auto refused = guard_local(path))
        co_return *refused;
    auto result = co_await run_blocking(waits_on(path), [&path] { return info::details(path); });
    if (result.is_error())
        co_return command_error_from_core(result.release_error());
    co_return details_to_json(result.release_value());
}

CommandOutcome home_dir(CommandContext&, ArgReader&)
{
    // An empty HOME is answered as it is; only an unset one falls back to the root.
    char const* home = std::getenv("HOME");
    if (!home)
        return Json("/");
    // HOME may hold any bytes, but nlohmann throws when it writes a string that is not UTF-8, so
    // the bytes are made valid first.
    return Json(lossy_utf8(home));
}

// A task: the typed text may show names with U+FFFD, and finding their real bytes reads folders.
CommandTask resolve_path(CommandContext, ArgReader args)
{
    // The input may be relative, as in "docs", so it is read as a place. The base it is resolved
    // against has to be absolute and is read as a location.
    auto input = args.place("input");
    auto base = args.location("base");
    if (!args.ok())
        co_return args.refusal();
    if (auto refused = guard_local(input))
        co_return *refused;
    if (auto refused = guard_local(base))
        co_return *refused;
    // The closure is moved into the pool, but the two strings it refers to stay in this frame,
    // which lives until the co_await below ends.
    auto body = [&input, &base]() -> CommandOutcome {
        auto resolved = resolve_location(input, base);
        if (resolved.is_error())
            return command_error_from_core(resolved.release_error());
        return resolved_to_json(resolved.release_value());
    };
    // A typed path starting from the root is looked up on its own disk, any other from the base's.
    auto waits = waits_on(input.starts_with('/') ? input : base);
    co_return co_await run_pool(waits, std::move(body));
}

}
