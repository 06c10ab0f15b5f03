#include "app/commands/places.h"

#include "app/commands/pool.h"
#include "app/native/gvfs_shares.h"
#include "app/native/share_space.h"
#include "app/watch/places_json.h"
#include "core/places/places.h"
#include "app/commands/serialize.h"
#include "core/create/create_file.h"
#include "core/create/create_links.h"
#include "core/create/folder_size.h"
#include "core/create/templates.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

namespace korvel::commands {

CommandTask places(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    // Of many disks; every call of the volumes' own that may wait on a disk has its deadline.
    co_return co_await run_pool(waits_on_nothing, []() -> CommandOutcome {
        auto until = std::chrono::steady_clock::now() + places::size_deadline;
        // Their folders are looked at while the volumes' sizes are asked, within one deadline.
        places::FavoriteFolders favorites(until);
        native::ShareSpaces shares;
        auto volumes = places::volumes(native::read_mount_list(until), shares.asker(), until);
        return places_to_json(favorites.take(), volumes);
    });
}

CommandTask disk_space(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    // A server's free space is not known; that is no failure.
    if (is_remote(path))
        co_return nullptr;
    // Named, not a temporary: g++ 12 destroys a capturing closure twice when it is a temporary
    // inside a co_await expression.
    auto body = [path]() -> CommandOutcome {
        native::ShareSpaces shares;
        auto space = places::space_for(
            path, places::read_mounts(), shares.asker(), std::chrono::steady_clock::now() + places::size_deadline);
        if (!space)
            return nullptr;
        return disk_space_to_json(*space);
    };
    co_return co_await run_pool(waits_on(path), std::move(body));
}

CommandTask folder_size(CommandContext, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    if (auto refused = guard_local(path))
        co_return *refused;
    auto body = [&path]() -> CommandOutcome {
        auto size = create::folder_size(path);
        if (size.is_error())
            return command_error_from_core(size.release_error());
        auto const& counted = size.value();
        return Json { { "bytes", counted.bytes }, { "files", counted.files },
            { "folders", counted.folders } };
    };
    co_return co_await run_pool(waits_on(path), std::move(body));
}

CommandTask templates(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    auto body = []() -> CommandOutcome {
        auto folder = create::templates_dir();
        Json files = Json::array();
        for (auto const& found : create::templates())
            files.push_back(Json { { "name", found.name }, { "path", found.path } });
        return Json { { "folder", folder ? Json(lossy_utf8(*folder)) : Json(nullptr) },
            { "files", std::move(files) } };
    };
    // The templates folder is in the home folder.
    auto home = places::home_folder().value_or("/");
    co_return co_await run_pool(waits_on(home), std::move(body));
}

CommandTask create_file(CommandContext, ArgReader args)
{
    auto parent = args.location("parent");
    auto name = args.text("name");
    auto template_path = args.optional_location("template");
    if (!args.ok())
        co_return args.refusal();
    if (auto refused = guard_local(parent))
        co_return *refused;
    auto body = [&parent, &name, &template_path]() -> CommandOutcome {
        auto entry = create::create_file(parent, name, template_path);
        if (entry.is_error())
            return command_error_from_core(entry.release_error());
        return entry_to_json(entry.release_value());
    };
    co_return co_await run_pool(waits_on(parent), std::move(body));
}

CommandTask create_links(CommandContext, ArgReader args)
{
    auto paths = args.locations("paths");
    auto destination = args.location("destination");
    if (!args.ok())
        co_return args.refusal();
    for (auto const& path : paths) {
        if (auto refused = guard_local(path))
            co_return *refused;
    }
    if (auto refused = guard_local(destination))
        co_return *refused;
    auto body = [&paths, &destination]() -> CommandOutcome {
        auto links = create::create_links(paths, destination);
        if (links.is_error())
            return command_error_from_core(links.release_error());
        Json made = Json::array();
        for (auto const& link : links.value())
            made.push_back(lossy_utf8(link));
        return made;
    };
    co_return co_await run_pool(waits_on(destination), std::move(body));
}

namespace {

// The folder a pane's watch names: none for a text that is no absolute location (it would name a
// folder of Korvel's own), else its real bytes where it shows a name with U+FFFD. Reads folders.
Result<std::optional<std::string>> folder_to_watch(std::optional<std::string> const& path)
{
    if (!path || refuse_relative_location(*path))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(real_path_of_shown(*path)));
}

// Moves the pane's watch on the blocking pool; the pane's latest request wins. A location that
// could be more than one folder is refused and the pane watches nothing.
CommandOutcome update_watch(CommandContext& context, Watchers::Map map, std::string const& pane,
    std::optional<std::string> const& path)
{
    auto folder = folder_to_watch(path);
    auto& watchers = *context.state.watchers;
    if (folder.is_error()) {
        watchers.update(map, pane, std::nullopt, context.order);
        return command_error_other(folder.error().message());
    }
    watchers.update(map, pane, folder.value(), context.order);
    return nullptr;
}

}

CommandTask watch_dir(CommandContext context, ArgReader args)
{
    auto pane = args.text("pane");
    auto path = args.place("path");
    if (!args.ok())
        co_return args.refusal();
    // A pane showing a server folder watches nothing.
    std::optional<std::string> shown;
    if (!is_remote(path))
        shown = std::move(path);
    auto waits = shown ? waits_on(*shown) : waits_on_nothing;
    co_return co_await run_pool(waits, [&] { return update_watch(context, Watchers::Map::Folder, pane, shown); });
}

CommandTask watch_repo(CommandContext context, ArgReader args)
{
    auto pane = args.text("pane");
    auto git_dir = args.optional_place("gitDir");
    if (!args.ok())
        co_return args.refusal();
    auto waits = git_dir ? waits_on(*git_dir) : waits_on_nothing;
    co_return co_await run_pool(waits, [&] { return update_watch(context, Watchers::Map::Repository, pane, git_dir); });
}

}
