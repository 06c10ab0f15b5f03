#pragma once

#include "app/commands/command.h"

// The git status of a folder.
namespace korvel::commands {

CommandTask git_status(CommandContext context, ArgReader args);

}
