#include "app/commands/places.h"

#include "app/commands/pool.h"
#include "app/watch/places_json.h"
#include "core/places/places.h"

namespace korvel::commands {

CommandTask places(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    co_return co_await run_pool([]() -> CommandOutcome {
        auto favorites = places::favorites();
        auto volumes = places::volumes();
        return places_to_json(favorites, volumes);
    });
}

CommandTask disk_space(CommandContext, ArgReader args)
{
    auto path = args.text("path");
    if (!args.ok())
        co_return args.refusal();
    // A server's free space is not known; that is no failure.
    if (is_remote(path))
        co_return nullptr;
    // Named, not a temporary: g++ 12 destroys a capturing closure twice when it is a temporary
    // inside a co_await expression.
    auto body = [path]() -> CommandOutcome {
        auto space = places::space_for(path);
        if (!space)
            return nullptr;
        return disk_space_to_json(*space);
    };
    co_return co_await run_pool(std::move(body));
}

CommandTask folder_size(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask templates(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask create_file(CommandContext, ArgReader args)
{
    args.text("parent");
    args.text("name");
    args.optional_text("template");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask create_links(CommandContext, ArgReader args)
{
    args.texts("paths");
    args.text("destination");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome watch_dir(CommandContext& context, ArgReader& args)
{
    auto pane = args.text("pane");
    auto path = args.text("path");
    if (!args.ok())
        return args.refusal();
    // A pane showing a server folder watches nothing.
    std::optional<std::string> folder;
    if (!is_remote(path))
        folder = std::move(path);
    context.state.watchers->update(Watchers::Map::Folder, pane, folder);
    return nullptr;
}

CommandOutcome watch_repo(CommandContext& context, ArgReader& args)
{
    auto pane = args.text("pane");
    auto git_dir = args.optional_text("gitDir");
    if (!args.ok())
        return args.refusal();
    context.state.watchers->update(Watchers::Map::Repository, pane, git_dir);
    return nullptr;
}

}
