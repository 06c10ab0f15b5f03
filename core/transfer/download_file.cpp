/*
 * Copies one file of a Vfs into a new local file through a staging buffer of fixed size. The
 * coroutine awaits the remote reads itself and hands the blocking local calls to the pool through
 * on_pool_for. It awaits each of them before going on, so their lambdas can borrow its locals and
 * the disk calls keep their order. Once the local file exists, a failed read, write or close leads
 * to its unlinking.
 */
#include "core/transfer/download_file.h"

#include "core/local/local_fs.h"
#include "core/util/fd.h"
#include "core/util/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace korvel {

namespace {

// Bytes gathered from the reader before one write on the pool: bounded, and large enough that
// the pool hops do not slow a big file down.
constexpr std::size_t staging_size = 256 * 1024;
constexpr std::size_t read_size = 8192;

Result<void> write_all(int fd, std::byte const* data, std::size_t size, std::string const& path)
{
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated with the same range.
    while (size > 0) {
        auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return error_from_io(path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return { };
}

}

Async<void> download_file(Vfs& vfs, std::string path, std::string local)
{
    auto stat = co_await vfs.stat(path);
    if (stat.is_error())
        co_return stat.release_error();
    auto entry = stat.release_value();
    if (entry.kind != EntryKind::File)
        co_return Error::other("\u201c" + entry.name + "\u201d is not a file, so it can\u2019t be opened");
    auto opened = co_await vfs.open_read(path);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();

    Fd file;
    auto create = [&file, &local]() -> Result<void> {
        file = Fd(::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return error_from_io(local, errno);
        return { };
    };
    auto created = co_await on_pool_for(local, create);
    // Returns without unlinking: O_EXCL makes the open fail when `local` already exists, and that
    // item is not ours to remove.
    if (created.is_error())
        co_return created.release_error();

    std::vector<std::byte> staging(staging_size);
    std::optional<Error> failure;
    bool done = false;
    while (!done && !failure) {
        std::size_t filled = 0;
        // Each read needs room for a full read_size, so after short reads a batch can go out with
        // up to 8191 bytes of the buffer unused.
        while (filled + read_size <= staging.size()) {
            auto read = co_await reader->read(std::span(staging).subspan(filled, read_size));
            if (read.is_error()) {
                failure = read.release_error();
                break;
            }
            // Zero bytes mean the end of the file; what was gathered before it is still written
            // below.
            if (read.value() == 0) {
                done = true;
                break;
            }
            filled += read.value();
        }
        if (filled == 0 || failure)
            continue;
        auto write = [&file, &staging, filled, &path]() -> Result<void> {
            return write_all(file.get(), staging.data(), filled, path);
        };
        auto written = co_await on_pool_for(path, write);
        if (written.is_error())
            failure = written.release_error();
    }
    reader.reset();
    if (failure) {
        auto discard = [&file, &local]() -> Result<void> {
            file = Fd();
            ::unlink(local.c_str());
            return { };
        };
        (void)co_await on_pool_for(local, discard);
        co_return io_failure_on(path, std::move(*failure));
    }
    auto finish = [&file, &path]() -> Result<void> {
        // Closed by hand because close can report a write error that did not show earlier.
        int fd = file.release();
        if (::close(fd) != 0 && errno != EINTR)
            return error_from_io(path, errno);
        return { };
    };
    auto closed = co_await on_pool_for(path, finish);
    if (closed.is_error()) {
        auto discard = [&local]() -> Result<void> {
            ::unlink(local.c_str());
            return { };
        };
        (void)co_await on_pool_for(local, discard);
        co_return closed.release_error();
    }
    // The time is set after the last write, which would otherwise change it again. A failure here
    // is ignored and the copy still succeeds.
    if (entry.modified) {
        auto text = lossy_utf8(local);
        auto ms = *entry.modified;
        auto set = [&text, ms]() -> Result<void> { return LocalFs::set_modified_blocking(text, ms); };
        (void)co_await on_pool_for(local, set);
    }
    co_return Result<void>();
}

}
