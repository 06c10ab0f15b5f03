#pragma once

#include "core/util/sys_result.h"

#include <cstdint>
#include <optional>

namespace korvel {

enum class FileType : std::uint8_t {
    Directory,
    Regular,
    Symlink,
    Other, // Devices, sockets, pipes.
};

// A time as the file system keeps it: whole seconds and nanoseconds since the epoch.
struct FileTime {
    std::int64_t seconds { 0 };
    std::int64_t nanoseconds { 0 };
};

// What an item's own metadata says, as read by statx(2).
struct Metadata {
    FileType type { FileType::Other };
    std::uint32_t mode { 0 }; // Permission bits only (07777).
    std::uint64_t size { 0 };
    std::optional<FileTime> modified;
    std::optional<FileTime> created; // None where the file system keeps no birth time.
    std::optional<FileTime> changed; // The last change of data or metadata (ctime).
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    std::uint32_t flags { 0 }; // BSD file flags (see file_flags.h); 0 on Linux.
};

enum class FollowLinks : bool { No, Yes };

// Reads the metadata of `path` relative to `directory` (AT_FDCWD for the current folder).
// Fails with the system's errno; a path holding NUL fails with EINVAL before any call.
SysResult<Metadata> read_metadata_at(int directory, char const* path, FollowLinks follow);
SysResult<Metadata> read_metadata(std::string_view path, FollowLinks follow);
// Reads the metadata of what an open descriptor names (an O_PATH one too).
SysResult<Metadata> read_metadata_of(int descriptor);

}
