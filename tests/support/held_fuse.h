#pragma once

// FUSE folders whose calls hang in the kernel, as on a share whose server stopped answering
// (tests/support/frozen_fuse.py), mounted where the test runs (tests/own_mounts.cpp, or a thread's
// own mount namespace) and unmounted when dropped. Null when FUSE cannot be mounted here; `why`
// then says why. Need CAP_SYS_ADMIN.

#include "tests/support/held_calls.h"

namespace korvel::test {

struct HeldFuse {
    // Its root still answers for itself; the lookups in it are held until released, and the folder
    // "inside" is found then.
    static std::unique_ptr<HeldCalls> mount(std::string const& folder, std::string& why)
    {
        return HeldCalls::start("frozen_fuse.py", { folder }, why);
    }

    // Every call into it, its root's too, is held for good: dropping it fails them, as when the
    // share's connection goes.
    static std::unique_ptr<HeldCalls> frozen(std::string const& folder, std::string& why)
    {
        return HeldCalls::start("frozen_fuse.py", { "--frozen-root", "--until-end", folder }, why);
    }
};

}
