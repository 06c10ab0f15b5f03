#include "core/preview/text_preview.h"

#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::preview {

namespace {

// A read that may take fewer bytes than asked; EINTR is repeated. Answers the count or -errno.
ssize_t read_some(int fd, char* buffer, std::size_t size)
{
    while (true) {
        auto count = ::read(fd, buffer, size);
        if (count >= 0)
            return count;
        if (errno != EINTR)
            return -errno;
    }
}

// Reads until the end of the file or `limit` bytes. The buffer holds the expected bytes without
// growing; a file that grew since its size was taken still reads up to the limit.
Result<std::string> read_up_to(int fd, std::string const& path, std::uint64_t limit, std::uint64_t expected)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(limit, expected)));
    char spill[16384];
    while (bytes.size() < limit) {
        auto room = limit - bytes.size();
        auto const free_capacity = bytes.capacity() - bytes.size();
        if (free_capacity > 0) {
            auto old_size = bytes.size();
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(room, free_capacity));
            bytes.resize(old_size + want);
            auto count = read_some(fd, bytes.data() + old_size, want);
            bytes.resize(old_size + std::max<ssize_t>(count, 0));
            if (count < 0)
                return error_from_io(path, static_cast<int>(-count));
            if (count == 0)
                break;
            continue;
        }
        // The expected bytes are in: look past them only to see whether the file goes on.
        auto count = read_some(fd, spill, static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof spill)));
        if (count < 0)
            return error_from_io(path, static_cast<int>(-count));
        if (count == 0)
            break;
        bytes.append(spill, static_cast<std::size_t>(count));
    }
    return bytes;
}

}

TextPreview text_preview(std::string bytes, std::uint64_t size)
{
    auto window = std::min(bytes.size(), binary_window);
    if (std::memchr(bytes.data(), 0, window))
        return { { }, true, false };
    bool truncated = size > bytes.size();
    bytes = into_utf8(std::move(bytes));
    return { std::move(bytes), false, truncated };
}

Result<TextPreview> read_text(std::string const& path, std::uint64_t limit)
{
    TRY(check_no_nul(path));
    limit = std::min(limit, max_preview_bytes);
    // O_NONBLOCK: opening or reading a FIFO must never hold a pool thread.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return error_from_io(path, errno);
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return error_from_io(path, errno);
    auto size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    auto bytes = TRY(read_up_to(fd.get(), path, limit, size));
    return text_preview(std::move(bytes), size);
}

}
