/*
 * Opens a file named by the page and hands out its bytes in one of two ways, chosen by the caller
 * from `sized`: a file that reports a size is read in pieces at given offsets, one that reports
 * none is read to its end at once. Failure to open is not thrown but carried in the LocalFile, as
 * an HTTP status beside an fd of -1, so fd is checked before anything else.
 */
#include "shell/hosts/serve/local_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::shell::serve {

std::string local_mime_type(std::string_view path)
{
    static std::pair<std::string_view, std::string_view> const types[] = {
        { ".png", "image/png" }, { ".jpg", "image/jpeg" }, { ".jpeg", "image/jpeg" }, { ".gif", "image/gif" },
        { ".webp", "image/webp" }, { ".avif", "image/avif" }, { ".bmp", "image/bmp" }, { ".ico", "image/x-icon" },
        { ".svg", "image/svg+xml" }, { ".mp4", "video/mp4" }, { ".m4v", "video/mp4" }, { ".webm", "video/webm" },
        { ".mov", "video/quicktime" }, { ".ogv", "video/ogg" }, { ".mp3", "audio/mpeg" }, { ".m4a", "audio/mp4" },
        { ".wav", "audio/wav" }, { ".ogg", "audio/ogg" }, { ".oga", "audio/ogg" }, { ".flac", "audio/flac" },
        { ".pdf", "application/pdf" }, { ".txt", "text/plain; charset=utf-8" }, { ".html", "text/html" },
        { ".htm", "text/html" },
    };
    // Cutting at the last slash first keeps a dot in a directory's name from counting:
    // "/a.png/notes" has no extension.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A dot in front marks a hidden name, not an extension: ".png" gets the fallback type,
    // "x.tar.PNG" becomes ".png" below.
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    std::string extension(name.substr(dot));
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (auto const& [suffix, type] : types) {
        if (extension == suffix)
            return std::string(type);
    }
    return "application/octet-stream";
}

LocalFile open_local_file(std::string_view path)
{
    LocalFile file;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        file.status = 400;
        return file;
    }
    std::string owned(path);
    file.fd = ::open(owned.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        file.status = errno == EACCES || errno == EPERM ? 403 : 404;
        return file;
    }
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file examined is the one later read.
    // release_fd leaves -1 behind, which keeps the destructor from closing the descriptor twice.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file.release_fd());
        file.status = 404;
        return file;
    }
    // Reads go on in blocking mode once we know it is a regular file.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    file.mime_type = local_mime_type(path);
    file.sized = status.st_size > 0;
    file.size = static_cast<std::size_t>(status.st_size);
    return file;
}

std::optional<std::string> read_unsized_file(int fd, std::size_t limit)
{
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        // Tested before appending, so `bytes` never outgrows the limit; a file of exactly `limit`
        // bytes still passes.
        if (bytes.size() + static_cast<std::size_t>(count) > limit)
            return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

}

namespace korvel::shell::serve {

bool read_local_chunk(int fd, std::size_t offset, std::string& buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // pread leaves the descriptor's own position alone, so a piece depends only on the offset
        // passed in.
        auto count = ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        // End of file is no error: with 100 bytes left the buffer shrinks to 100, and at the end
        // it comes back empty with true, which the sender takes for a file that shrank.
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    buffer.resize(filled);
    return true;
}

}
