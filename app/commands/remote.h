/*
 * Declares the server commands in two shapes: remote_connected and remote_answer are plain
 * functions that borrow their arguments and return an outcome at once, while the others are tasks
 * that take theirs by value.
 */
#pragma once

#include "app/commands/command.h"

// Servers: connecting, log-in answers, fetching and deleting remote items.
namespace korvel::commands {

CommandTask remote_connect(CommandContext context, ArgReader args);
CommandTask remote_disconnect(CommandContext context, ArgReader args);
CommandOutcome remote_connected(CommandContext& context, ArgReader& args);
CommandOutcome remote_answer(CommandContext& context, ArgReader& args);
CommandTask forget_password(CommandContext context, ArgReader args);
CommandTask remote_fetch(CommandContext context, ArgReader args);
CommandTask remote_delete(CommandContext context, ArgReader args);
CommandTask ssh_hosts(CommandContext context, ArgReader args);

}
