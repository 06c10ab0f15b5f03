/*
 * Mounts a size-limited tmpfs and ties its lifetime to the returned object.
 */
#include "tests/support/tmpfs_mount.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

namespace korvel::test {

std::unique_ptr<TmpfsMount> TmpfsMount::create(std::string const& folder, std::string const& size, std::string& why)
{
    // If the folder can't be made, mount fails as well and its errno reaches `why`.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto options = "size=" + size + ",mode=0755";
    if (::mount("korvel-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = std::string("mount -t tmpfs is not permitted here: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
}

// MNT_DETACH takes the mount out of the tree even while files on it are open.
TmpfsMount::~TmpfsMount()
{
    ::umount2(m_path.c_str(), MNT_DETACH);
}

}
