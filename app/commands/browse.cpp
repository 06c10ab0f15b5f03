#include "app/commands/browse.h"

#include "app/commands/sort_spec_reader.h"
#include "core/util/utf8.h"

#include <cstdlib>

namespace korvel::commands {

CommandTask list_dir(CommandContext, ArgReader args)
{
    args.text("path");
    args.record("sort", sort_spec_from_json);
    args.boolean("showHidden");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask stat(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask rename(CommandContext, ArgReader args)
{
    args.text("path");
    args.text("newName");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask create_dir(CommandContext, ArgReader args)
{
    args.text("parent");
    args.text("name");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask read_text(CommandContext, ArgReader args)
{
    args.text("path");
    args.u64("maxBytes");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandTask details(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

CommandOutcome home_dir(CommandContext&, ArgReader&)
{
    // An empty HOME is answered as it is; only an unset one falls back to the root.
    char const* home = std::getenv("HOME");
    if (!home)
        return Json("/");
    return Json(lossy_utf8(home));
}

CommandOutcome resolve_path(CommandContext&, ArgReader& args)
{
    args.text("input");
    args.text("base");
    if (!args.ok())
        return args.refusal();
    return not_built_yet();
}

}
