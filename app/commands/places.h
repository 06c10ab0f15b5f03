/*
 * Declares commands that take their context and argument reader by value, so that each coroutine
 * frame holds its own while it is suspended, and that answer through a CommandTask.
 */
#pragma once

#include "app/commands/command.h"

// Places, sizes, templates, new files and links, and folder watching.
namespace korvel::commands {

CommandTask places(CommandContext context, ArgReader args);
CommandTask disk_space(CommandContext context, ArgReader args);
CommandTask folder_size(CommandContext context, ArgReader args);
CommandTask templates(CommandContext context, ArgReader args);
CommandTask create_file(CommandContext context, ArgReader args);
CommandTask create_links(CommandContext context, ArgReader args);
CommandTask watch_dir(CommandContext context, ArgReader args);
CommandTask watch_repo(CommandContext context, ArgReader args);

}
