#include "app/commands/rename.h"

#include "app/commands/pool.h"
#include "app/commands/rename_json.h"
#include "app/commands/rename_rule_reader.h"

#include <algorithm>

namespace korvel::commands {

namespace {

bool any_remote(std::vector<std::string> const& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](auto const& path) { return is_remote(path); });
}

bool any_remote(std::vector<rename::RenamePair> const& pairs)
{
    return std::any_of(pairs.begin(), pairs.end(), [](auto const& pair) { return is_remote(pair.first); });
}

}

CommandTask rename_preview(CommandContext, ArgReader args)
{
    auto paths = args.texts("paths");
    auto rule = args.record("rule", read_rename_rule);
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(paths))
        co_return remote_refusal();
    auto body = [paths = std::move(paths), rule = std::move(rule)] { return rename::rename_preview(paths, rule); };
    auto outcome = co_await run_pool_result(std::move(body), rename_previews_to_json);
    co_return outcome;
}

CommandTask rename_apply(CommandContext, ArgReader args)
{
    auto paths = args.texts("paths");
    auto rule = args.record("rule", read_rename_rule);
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(paths))
        co_return remote_refusal();
    auto body = [paths = std::move(paths), rule = std::move(rule)] { return rename::rename_apply(paths, rule); };
    auto outcome = co_await run_pool_result(std::move(body), write_renamed_list);
    co_return outcome;
}

CommandTask rename_batch(CommandContext, ArgReader args)
{
    auto pairs = args.text_pairs("pairs");
    if (!args.ok())
        co_return args.refusal();
    if (any_remote(pairs))
        co_return remote_refusal();
    auto body = [pairs = std::move(pairs)] { return rename::rename_pairs(pairs); };
    auto outcome = co_await run_pool_result(std::move(body), write_renamed_list);
    co_return outcome;
}

}
