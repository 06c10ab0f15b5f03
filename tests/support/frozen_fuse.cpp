#include "tests/support/frozen_fuse.h"

#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>

namespace korvel::test {

std::unique_ptr<FrozenFuse> FrozenFuse::create(std::string const& folder, std::string& why)
{
    if (!running_as_root()) {
        why = "mounting FUSE by hand needs root";
        return nullptr;
    }
    Fd device(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!device) {
        why = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // The kernel sends its first request, INIT, to `device`; nobody ever reads it, so every call
    // into the mount waits for an answer that never comes.
    auto options = "fd=" + std::to_string(device.get()) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("korvel-frozen", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = std::string("FUSE cannot be mounted here: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FrozenFuse>(new FrozenFuse(folder, std::move(device)));
}

FrozenFuse::~FrozenFuse()
{
    // Closing the device aborts the connection: the waiting calls fail with ENOTCONN.
    m_device.reset();
    ::umount2(m_path.c_str(), MNT_DETACH);
}

}
