#include "core/recycle/trash_steps.h"

#if defined(KORVEL_TEST_OVERRIDES)

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace korvel::recycle {

namespace {

std::string_view step_name(TrashStep step)
{
    switch (step) {
    case TrashStep::Noted:
        return "noted";
    case TrashStep::Reserved:
        return "reserved";
    case TrashStep::Written:
        return "written";
    case TrashStep::Moved:
        return "moved";
    }
    return { };
}

}

void reach(TrashStep step)
{
    // Read each time: a test sets it in a child it forked after trashing in the parent.
    char const* wanted = std::getenv("KORVEL_TEST_KILL_TRASH");
    if (wanted && step_name(step) == wanted)
        ::raise(SIGKILL);
}

}

#endif
