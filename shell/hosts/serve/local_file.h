#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace korvel::shell::serve {

// A local file opened for the page: any regular file the process can read, hidden ones included.
// It owns its descriptor.
struct LocalFile {
    LocalFile() = default;
    LocalFile(LocalFile&& other) noexcept
        : fd(std::exchange(other.fd, -1)), mime_type(std::move(other.mime_type)), status(other.status), sized(other.sized),
          size(other.size) { }
    LocalFile& operator=(LocalFile&&) = delete;
    LocalFile(LocalFile const&) = delete;
    LocalFile& operator=(LocalFile const&) = delete;
    ~LocalFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release_fd() { return std::exchange(fd, -1); }

    int fd { -1 };
    std::string mime_type;
    int status { 200 }; // 400, 403 or 404 when there is no file to send.
    // False for a file that reports a size of 0, as those of /proc and /sys do whatever they hold.
    bool sized { true };
    std::size_t size { 0 };
};

// Opens `path` without blocking on a FIFO or taking a terminal. Only absolute paths without NUL.
// A hung file system can still make it wait: it runs off the serve loop.
LocalFile open_local_file(std::string_view path);

// What a page is sent of a file that tells no size at most; such files are small.
inline constexpr std::size_t unsized_file_limit = 16 * 1024 * 1024;

// Reads a file that tells no size to its end; none when it cannot be read or is longer than
// `limit`, so that such a file is either sent whole or refused, never cut.
std::optional<std::string> read_unsized_file(int fd, std::size_t limit = unsized_file_limit);

// Reads up to `buffer.size()` bytes at `offset`, retrying short reads; the buffer is cut to what was
// read. False on a read error.
bool read_local_chunk(int fd, std::size_t offset, std::string& buffer);

std::string local_mime_type(std::string_view path);

}
