/*
 * Reads metadata with statx and translates it into Metadata. A path given as text is checked for
 * NUL, copied to get its terminator and read relative to the current folder; an open descriptor
 * goes straight to the shared reader. The flags layer is asked only after a successful read that
 * does not follow links, so other reads leave the flags at 0.
 */
#include "core/entry/metadata.h"

#include "core/entry/file_flags.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace korvel {

namespace {

FileType file_type_of(std::uint16_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return FileType::Directory;
    case S_IFREG:
        return FileType::Regular;
    case S_IFLNK:
        return FileType::Symlink;
    default:
        return FileType::Other;
    }
}

FileTime file_time_of(struct statx_timestamp const& time)
{
    return { time.tv_sec, static_cast<std::int64_t>(time.tv_nsec) };
}

SysResult<Metadata> read_statx(int directory, char const* path, int flags)
{
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO | STATX_BTIME;
    struct statx buffer { };
    if (::statx(directory, path, flags, wanted, &buffer) != 0)
        return SysResult<Metadata>::failure(errno);

    Metadata metadata;
    metadata.type = file_type_of(buffer.stx_mode);
    metadata.mode = buffer.stx_mode & 07777;
    metadata.size = buffer.stx_size;
    // A file system need not supply every field asked for. The mask tells which ones were filled,
    // so a missing time stays none and does not turn into the epoch.
    if (buffer.stx_mask & STATX_MTIME)
        metadata.modified = file_time_of(buffer.stx_mtime);
    if (buffer.stx_mask & STATX_CTIME)
        metadata.changed = file_time_of(buffer.stx_ctime);
    if (buffer.stx_mask & STATX_BTIME)
        metadata.created = file_time_of(buffer.stx_btime);
    // The major number takes the upper 32 bits and the minor the lower: 8 and 1 give 0x800000001.
    metadata.device = (static_cast<std::uint64_t>(buffer.stx_dev_major) << 32) | buffer.stx_dev_minor;
    metadata.inode = buffer.stx_ino;
    return metadata;
}

}

SysResult<Metadata> read_metadata_at(int directory, char const* path, FollowLinks follow)
{
    // AT_NO_AUTOMOUNT keeps a mere look at an automount point from mounting it.
    auto metadata = read_statx(directory, path, AT_NO_AUTOMOUNT | (follow == FollowLinks::No ? AT_SYMLINK_NOFOLLOW : 0));
    if (!metadata.is_error() && follow == FollowLinks::No)
        metadata.value().flags = read_file_flags(directory, path);
    return metadata;
}

SysResult<Metadata> read_metadata_of(int descriptor)
{
    // With AT_EMPTY_PATH the empty path means the descriptor's own item.
    return read_statx(descriptor, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT);
}

SysResult<Metadata> read_metadata(std::string_view path, FollowLinks follow)
{
    if (path.find('\0') != std::string_view::npos)
        return SysResult<Metadata>::failure(EINVAL);
    std::string owned(path);
    return read_metadata_at(AT_FDCWD, owned.c_str(), follow);
}

}
