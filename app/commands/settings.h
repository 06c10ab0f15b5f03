#pragma once

#include "app/commands/command.h"

// The settings window.
namespace korvel::commands {

CommandTask open_settings(CommandContext context, ArgReader args);

}
