#include "app/commands/settings.h"

namespace korvel::commands {

CommandTask open_settings(CommandContext, ArgReader args)
{
    args.optional_text("tab");
    if (!args.ok())
        co_return args.refusal();
    co_return not_built_yet();
}

}
