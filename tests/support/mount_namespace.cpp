/*
 * Moves the calling thread into a mount namespace of its own, giving the reason as text when a
 * step fails.
 */
#include "tests/support/mount_namespace.h"

#include "tests/support/temp_dir.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace korvel::test {

std::string enter_own_mount_namespace()
{
    if (!running_as_root())
        return "mount namespaces and mounts need root";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace can be made here: ") + std::strerror(errno);
    // The new namespace starts as a copy whose shared mounts still pass changes to the originals;
    // this cuts that link for the whole tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts could not be made private: ") + std::strerror(errno);
    return "";
}

}
