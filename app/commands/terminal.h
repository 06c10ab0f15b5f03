/*
 * The commands of a terminal's life: term_open answers a numeric id, and the others take that id
 * to find their session.
 */
#pragma once

#include "app/commands/command.h"

// Terminal sessions.
namespace korvel::commands {

CommandTask term_open(CommandContext context, ArgReader args);
CommandTask term_write(CommandContext context, ArgReader args);
CommandTask term_cd(CommandContext context, ArgReader args);
CommandOutcome term_resize(CommandContext& context, ArgReader& args);
CommandTask term_info(CommandContext context, ArgReader args);
CommandOutcome term_close(CommandContext& context, ArgReader& args);

}
