/*
 * Lets the kernel check and rename in one step, and only when the flag is refused checks the
 * target itself.
 */
#include "core/util/rename_noreplace.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace korvel {

int rename_noreplace(int old_dir, char const* old_name, int new_dir, char const* new_name)
{
    if (::renameat2(old_dir, old_name, new_dir, new_name, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // EINVAL: this file system does not know the flag (ENOSYS: nor the kernel).
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    struct stat st;
    // Without following links, a dangling symbolic link counts as present too; the plain rename
    // would replace it.
    if (::fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (::renameat(old_dir, old_name, new_dir, new_name) != 0)
        return errno;
    return 0;
}

}
