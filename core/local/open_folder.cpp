/*
 * Reads a folder through a directory stream that owns its descriptor; look_afresh asks about that
 * same descriptor, so it needs no path.
 */
#include "core/local/open_folder.h"

#include "core/local/system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvel {

SysResult<OpenFolder> OpenFolder::open(char const* path)
{
    auto fd = system::open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
    if (fd.is_error())
        return SysResult<OpenFolder>::failure(fd.error_code());
    DIR* dir = ::fdopendir(fd.value().get());
    if (!dir)
        return SysResult<OpenFolder>::failure(errno);
    // The stream owns the descriptor from here and closedir closes it, so fd must let go; after a
    // failed fdopendir it stays with fd.
    fd.value().release();
    return OpenFolder(dir);
}

SysResult<dirent*> OpenFolder::next()
{
    // readdir answers null both at the end and on a failure; only a failure sets errno.
    errno = 0;
    dirent* item = ::readdir(m_dir.get());
    if (!item && errno != 0)
        return SysResult<dirent*>::failure(errno);
    return item;
}

SysResult<void> OpenFolder::look_afresh() const
{
    struct statx buffer { };
    if (::statx(fd(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE, &buffer) != 0)
        return SysResult<void>::failure(errno);
    return { };
}

}
