/*
 * Declares the desktop commands. open_url alone runs in place and borrows its context and
 * arguments; the others are coroutines that take them by value, because they may resume after the
 * caller's own copies are gone.
 */
#pragma once

#include "app/commands/command.h"

// Desktop integration: opening, revealing, compressing, ejecting and mounting.
namespace korvel::commands {

CommandTask open_path(CommandContext context, ArgReader args);
CommandTask reveal_path(CommandContext context, ArgReader args);
CommandTask open_terminal(CommandContext context, ArgReader args);
CommandOutcome open_url(CommandContext& context, ArgReader& args);
CommandTask open_with(CommandContext context, ArgReader args);
CommandTask open_with_apps(CommandContext context, ArgReader args);
CommandTask compress(CommandContext context, ArgReader args);
CommandTask eject(CommandContext context, ArgReader args);
CommandTask mount_url(CommandContext context, ArgReader args);

}
