#include "core/create/folder_size.h"

#include "core/ops/walk_below.h"
#include "core/util/fd.h"
#include "core/util/path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvel::create {

Result<FolderSize> folder_size(std::string const& path)
{
    TRY(check_no_nul(path));
    // The measured folder itself may be reached through a link; nothing below it is.
    Fd top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return error_from_io(path, errno);
    FolderSize size;
    // By descriptors, so a tree deeper than the longest path the system takes is counted whole.
    ops::walk_below(std::move(top), path, [&](struct stat const* metadata) {
        // An item whose metadata cannot be read (a damaged inode) is listed with its size
        // unknown, and counted so: one file, no bytes.
        if (!metadata) {
            ++size.files;
            return;
        }
        if (S_ISDIR(metadata->st_mode)) {
            ++size.folders;
            return;
        }
        ++size.files;
        size.bytes += static_cast<std::uint64_t>(metadata->st_size);
    });
    return size;
}

}
