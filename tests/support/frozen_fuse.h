#pragma once

#include "core/util/fd.h"

#include <memory>
#include <string>

namespace korvel::test {

// A FUSE file system, mounted on a folder of the test's own, whose server never answers: as a
// network mount does when its server froze, every call into it (stat, statvfs, readdir) waits in
// the kernel. Dropping it ends the connection, which fails the waiting calls, and unmounts it.
// Mount it in a mount namespace of the test's own. `create` answers null, and `why` says why,
// where mounting FUSE is not possible.
class FrozenFuse {
public:
    static std::unique_ptr<FrozenFuse> create(std::string const& folder, std::string& why);
    ~FrozenFuse();
    FrozenFuse(FrozenFuse const&) = delete;
    FrozenFuse& operator=(FrozenFuse const&) = delete;

private:
    FrozenFuse(std::string path, Fd device) : m_path(std::move(path)), m_device(std::move(device)) { }
    std::string m_path;
    Fd m_device;
};

}
