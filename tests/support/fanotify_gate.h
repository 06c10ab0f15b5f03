#pragma once

// Holds every open of one file or folder in the kernel until released, as on a hung network
// mount (tests/support/fanotify_gate.py). Needs CAP_SYS_ADMIN.

#include "tests/support/held_calls.h"

namespace korvel::test {

struct FanotifyGate {
    // Null when the kernel refuses to watch here; `why` then says why.
    static std::unique_ptr<HeldCalls> hold_opens(std::string const& path, std::string& why)
    {
        return HeldCalls::start("fanotify_gate.py", { path }, why);
    }
};

}
