#pragma once

#include "app/commands/command.h"

// Jobs: copy, move, trash and delete, their conflicts, and putting items back.
namespace korvel::commands {

CommandTask start_job(CommandContext context, ArgReader args);
CommandOutcome cancel_job(CommandContext& context, ArgReader& args);
CommandOutcome answer_conflict(CommandContext& context, ArgReader& args);
CommandTask put_back(CommandContext context, ArgReader args);

}
