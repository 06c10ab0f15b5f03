/*
 * Wraps system calls so that a failure comes back as a value, with errno read before another call
 * can change it.
 */
#include "core/local/system.h"

#include "core/util/rename_noreplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::system {

SysResult<Fd> open_at(int directory, char const* path, int flags, mode_t mode)
{
    for (;;) {
        // O_CLOEXEC is added to whatever the caller passes, so programs started later do not
        // inherit the descriptor.
        int fd = ::openat(directory, path, flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return Fd(fd);
        if (errno != EINTR)
            return SysResult<Fd>::failure(errno);
    }
}

SysResult<void> mkdir(char const* path, mode_t mode)
{
    if (::mkdir(path, mode) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

SysResult<void> unlink_at(int directory, char const* path, int flags)
{
    if (::unlinkat(directory, path, flags) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

SysResult<void> rename(char const* from, char const* to)
{
    if (::rename(from, to) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

SysResult<void> rename_no_replace(char const* from, char const* to)
{
    // The helper returns its error code directly, so errno is not read here.
    if (int code = korvel::rename_noreplace(AT_FDCWD, from, AT_FDCWD, to); code != 0)
        return SysResult<void>::failure(code);
    return { };
}

SysResult<void> set_times(int fd, struct timespec const& access, struct timespec const& modification)
{
    // futimens takes the access time first, then the modification time.
    struct timespec const times[2] = { access, modification };
    if (::futimens(fd, times) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

SysResult<void> clear_nonblocking(int fd)
{
    // F_SETFL replaces the status flags as a set, so the current ones are read first; writing
    // without them would drop others such as O_APPEND.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

}
