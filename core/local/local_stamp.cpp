/*
 * Builds a Stamp from one metadata read of the item itself, so a link is stamped as the link and
 * not as what it leads to.
 */
#include "core/local/local_fs.h"

#include "core/entry/metadata.h"
#include "core/util/path.h"

#include <sys/stat.h>

namespace korvel {

namespace {

std::uint32_t type_bits(FileType type)
{
    switch (type) {
    case FileType::Directory:
        return S_IFDIR;
    case FileType::Regular:
        return S_IFREG;
    case FileType::Symlink:
        return S_IFLNK;
    case FileType::Other:
        break;
    }
    return 0;
}

}

Result<Stamp> LocalFs::stamp_blocking(std::string const& path)
{
    TRY(check_no_nul(path));
    auto own = TRY(read_metadata(path, FollowLinks::No).named(path));
    Stamp stamp;
    stamp.device = own.device;
    stamp.inode = own.inode;
    // A time the metadata lacks leaves the Stamp's default in place.
    if (own.changed) {
        stamp.changed_seconds = own.changed->seconds;
        stamp.changed_nanoseconds = own.changed->nanoseconds;
    }
    if (own.modified) {
        stamp.modified_seconds = own.modified->seconds;
        stamp.modified_nanoseconds = own.modified->nanoseconds;
    }
    stamp.size = own.size;
    // A folder with mode 0755 gives 040755; FileType::Other adds no type bits.
    stamp.mode = type_bits(own.type) | own.mode;
    return stamp;
}

}
