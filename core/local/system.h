#pragma once

#include "core/util/fd.h"
#include "core/util/sys_result.h"

#include <sys/types.h>
#include <time.h>

namespace korvel::system {

// Thin wrappers that answer the errno of a failed call; EINTR is retried where it can occur.
SysResult<Fd> open_at(int directory, char const* path, int flags, mode_t mode = 0);
SysResult<void> mkdir(char const* path, mode_t mode);
SysResult<void> unlink_at(int directory, char const* path, int flags);
SysResult<void> rename(char const* from, char const* to);
// renameat2 with RENAME_NOREPLACE: EEXIST when an item is at `to` at the moment of the rename.
// Where the file system refuses the flag, falls back to a look-up followed by a plain rename.
SysResult<void> rename_no_replace(char const* from, char const* to);
SysResult<void> set_times(int fd, struct timespec const& access, struct timespec const& modification);
// Clears O_NONBLOCK once a file is open, so that later reads and writes wait as usual.
SysResult<void> clear_nonblocking(int fd);

}
