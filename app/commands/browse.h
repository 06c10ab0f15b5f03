#pragma once

#include "app/commands/command.h"

// Browsing: listing folders, looking items up, renaming, new folders, previews, details, the
// home folder and typed locations.
namespace korvel::commands {

CommandTask list_dir(CommandContext context, ArgReader args);
CommandTask stat(CommandContext context, ArgReader args);
CommandTask rename(CommandContext context, ArgReader args);
CommandTask create_dir(CommandContext context, ArgReader args);
CommandTask read_text(CommandContext context, ArgReader args);
CommandTask details(CommandContext context, ArgReader args);
CommandOutcome home_dir(CommandContext& context, ArgReader& args);
CommandTask resolve_path(CommandContext context, ArgReader args);

}
