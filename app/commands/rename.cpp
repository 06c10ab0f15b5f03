/*
 * Previews and applies batch renames of local items. Each command decodes its arguments, refuses
 * the whole request if one source location is remote, and runs the rename on the blocking pool
 * under the disk of the first item. The rows or the error then become the JSON answer.
 */
#include "app/commands/rename.h"

#include "app/commands/pool.h"
#include "app/commands/rename_json.h"
#include "app/commands/rename_rule_reader.h"

#include <algorithm>

namespace korvel::commands {

namespace {

bool any_remote(std::vector<std::string> const& paths)
{
    // An empty list has no remote path, so it goes on to the pool, where waits_on_first answers
    // waits_on_nothing.
    return std::any_of(paths.begin(), paths.end(), [](auto const& path) { return is_remote(path); });
}

bool any_remote(std::vector<rename::RenamePair> const& pairs)
{
    // Looks at the location renamed from; the second half of the pair is not checked here.
    return std::any_of(pairs.begin(), pairs.end(), [](auto const& pair) { return is_remote(pair.first); });
}

}

// The pool bodies capture by reference what the command holds (see run_pool).

CommandTask rename_preview(CommandContext, ArgReader args)
{
    auto paths = args.locations("paths");
    auto rule = args.record("rule", read_rename_rule);
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(paths))
        co_return remote_refusal();
    auto rows = co_await run_blocking(waits_on_first(paths), [&paths, &rule] { return rename::rename_preview(paths, rule); });
    if (rows.is_error())
        co_return command_error_from_core(rows.release_error());
    co_return rename_previews_to_json(rows.value());
}

CommandTask rename_apply(CommandContext, ArgReader args)
{
    auto paths = args.locations("paths");
    auto rule = args.record("rule", read_rename_rule);
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(paths))
        co_return remote_refusal();
    auto renamed = co_await run_blocking(waits_on_first(paths), [&paths, &rule] { return rename::rename_apply(paths, rule); });
    if (renamed.is_error())
        co_return command_error_from_core(renamed.release_error());
    co_return write_renamed_list(renamed.value());
}

CommandTask rename_batch(CommandContext, ArgReader args)
{
    auto pairs = args.location_pairs("pairs");
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(pairs))
        co_return remote_refusal();
    // The return type is spelled out because a deduced one would copy the string.
    auto from = [](auto const& pair) -> std::string const& { return pair.first; };
    auto renamed = co_await run_blocking(waits_on_first(pairs, from), [&pairs] { return rename::rename_pairs(pairs); });
    if (renamed.is_error())
        co_return command_error_from_core(renamed.release_error());
    co_return write_renamed_list(renamed.value());
}

}
