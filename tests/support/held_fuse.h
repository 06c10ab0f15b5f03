#pragma once

// A FUSE folder whose lookups hang in the kernel until released, as on a share whose server
// stopped answering (tests/support/frozen_fuse.py): its root still answers for itself, and the
// folder "inside" it is found once it is released. Mounted in the program's own mount namespace
// (tests/own_mounts.cpp) and unmounted when it ends. Needs CAP_SYS_ADMIN.

#include "tests/support/held_calls.h"

namespace korvel::test {

struct HeldFuse {
    // Null when FUSE cannot be mounted here; `why` then says why.
    static std::unique_ptr<HeldCalls> mount(std::string const& folder, std::string& why)
    {
        return HeldCalls::start("frozen_fuse.py", { folder }, why);
    }
};

}
