#include "app/commands/git.h"

namespace korvel::commands {

CommandTask git_status(CommandContext, ArgReader args)
{
    args.text("path");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
