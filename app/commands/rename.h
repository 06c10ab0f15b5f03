/*
 * Declares three rename tasks: two take paths and a rule, one takes ready pairs.
 */
#pragma once

#include "app/commands/command.h"

// Batch rename.
namespace korvel::commands {

CommandTask rename_preview(CommandContext context, ArgReader args);
CommandTask rename_apply(CommandContext context, ArgReader args);
CommandTask rename_batch(CommandContext context, ArgReader args);

}
