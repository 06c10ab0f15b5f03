/*
 * Streams the bytes of local files, running the blocking system calls on pool threads and handing
 * results back through coroutines. An open puts the descriptor in a shared pointer, which then
 * belongs to a reader or a writer; each read, write or shutdown copies that pointer and the path
 * into a coroutine frame, so it does not depend on the object that began it. The bytes are not
 * copied: the caller's buffers must stay in place until the operation has ended. Reads and writes
 * carry no offset and advance the file's own position, so they belong one after another.
 */
#include "core/local/local_file.h"

#include "core/local/system.h"
#include "core/util/path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace korvel {

namespace {

// The descriptor is shared with work that may still run on the pool when the holder drops the
// reader or writer, so it closes only after the last of them.
using SharedFd = std::shared_ptr<Fd>;

Result<SharedFd> open_blocking(std::string const& path, int flags, mode_t mode)
{
    TRY(check_no_nul(path));
    auto fd = TRY(system::open_at(AT_FDCWD, path.c_str(), flags | O_NOCTTY | O_NONBLOCK, mode).named(path));
    // The flag was wanted for the open alone. Left on, a read from an empty FIFO or terminal would
    // fail with EAGAIN instead of waiting for data.
    TRY(system::clear_nonblocking(fd.get()).named(path));
    return std::make_shared<Fd>(std::move(fd));
}

Result<std::size_t> read_blocking(SharedFd const& fd, std::string const& path, std::span<std::byte> buffer)
{
    // Goes round again only when a signal interrupted the call before it read anything. A count
    // below the buffer's size is passed on as it is, and 0 means the end of the file (or an empty
    // buffer).
    for (;;) {
        auto count = ::read(fd->get(), buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return error_from_io(path, errno);
    }
}

// Writes every byte of the buffers, so a short write never reaches the caller.
Result<std::size_t> write_all_blocking(SharedFd const& fd, std::string const& path, std::vector<iovec> pieces)
{
    std::size_t total = 0;
    std::size_t index = 0;
    while (index < pieces.size()) {
        // One call takes at most IOV_MAX pieces, so a longer list is written over several rounds.
        auto count = ::writev(fd->get(), pieces.data() + index, static_cast<int>(std::min<std::size_t>(pieces.size() - index, IOV_MAX)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Bytes written in earlier rounds stay in the file; the error does not tell how many
            // there were.
            return error_from_io(path, errno);
        }
        total += static_cast<std::size_t>(count);
        // Steps over what was written. With pieces of 5 and 10 bytes and a count of 8, the first
        // is passed, 3 are left, and the second then starts 3 bytes on with 7 to go. The
        // comparison includes equality so that a piece of length 0 is passed too; otherwise an
        // empty write would loop for ever.
        auto left = static_cast<std::size_t>(count);
        while (index < pieces.size() && left >= pieces[index].iov_len) {
            left -= pieces[index].iov_len;
            ++index;
        }
        if (index < pieces.size()) {
            pieces[index].iov_base = static_cast<char*>(pieces[index].iov_base) + left;
            pieces[index].iov_len -= left;
        }
    }
    return total;
}

Async<std::size_t> read_async(SharedFd fd, std::string path, std::span<std::byte> buffer)
{
    co_return co_await run_blocking(waits_on(path), [&fd, &path, buffer] {
        return read_blocking(fd, path, buffer);
    });
}

Async<std::size_t> write_async(SharedFd fd, std::string path, std::vector<iovec> pieces)
{
    co_return co_await run_blocking(waits_on(path), [&fd, &path, &pieces] {
        return write_all_blocking(fd, path, pieces);
    });
}

// Releasing the descriptor before the close leaves the shared Fd without one, so its destructor
// does not close the number again and a second shutdown succeeds without doing anything. EINTR
// counts as closed: on Linux the descriptor is already gone by then, and another close could hit a
// file opened since.
Async<void> close_async(SharedFd fd, std::string path)
{
    co_return co_await run_blocking(waits_on(path), [&fd, &path]() -> Result<void> {
        if (!fd->is_valid())
            return { };
        // The last failure a file system may report for written bytes (NFS, full disks).
        if (::close(fd->release()) != 0 && errno != EINTR)
            return error_from_io(path, errno);
        return { };
    });
}

class LocalFileReader final : public FileReader {
public:
    LocalFileReader(SharedFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) { }
    Async<std::size_t> read(std::span<std::byte> buffer) override { return read_async(m_fd, m_path, buffer); }

private:
    SharedFd m_fd;
    std::string m_path;
};

class LocalFileWriter final : public FileWriter {
public:
    LocalFileWriter(SharedFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) { }

    Async<std::size_t> write(std::span<std::byte const> buffer) override
    {
        // The cast is needed because iovec has no const form; writev only reads from the bytes.
        return write_async(m_fd, m_path, { iovec { const_cast<std::byte*>(buffer.data()), buffer.size() } });
    }
    Async<std::size_t> write_vectored(std::span<std::span<std::byte const> const> buffers) override
    {
        // The list is built before this returns, so the caller's array of spans may go at once,
        // though not the bytes they point to. When every span is empty, no system call is made and
        // the answer is 0.
        std::vector<iovec> pieces;
        pieces.reserve(buffers.size());
        for (auto buffer : buffers) {
            if (!buffer.empty())
                pieces.push_back({ const_cast<std::byte*>(buffer.data()), buffer.size() });
        }
        return write_async(m_fd, m_path, std::move(pieces));
    }
    // Writes go straight to the file; there is nothing held back to flush.
    Async<void> flush() override { return flushed(); }
    Async<void> shutdown() override { return close_async(m_fd, m_path); }

private:
    static Async<void> flushed() { co_return Result<void> { }; }
    SharedFd m_fd;
    std::string m_path;
};

Async<std::unique_ptr<FileReader>> open_reader_async(std::string path)
{
    auto opened = co_await run_blocking(waits_on(path), [&path] { return open_blocking(path, O_RDONLY, 0); });
    if (opened.is_error())
        co_return opened.release_error();
    co_return std::unique_ptr<FileReader>(std::make_unique<LocalFileReader>(opened.release_value(), std::move(path)));
}

Async<std::unique_ptr<FileWriter>> open_writer_async(std::string path)
{
    // An existing file loses its contents here, at the open, even if nothing is written
    // afterwards.
    auto opened = co_await run_blocking(waits_on(path), [&path] {
        return open_blocking(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    });
    if (opened.is_error())
        co_return opened.release_error();
    // The path is moved only now, after the pool work that refers to it has ended.
    co_return std::unique_ptr<FileWriter>(std::make_unique<LocalFileWriter>(opened.release_value(), std::move(path)));
}

}

Async<std::unique_ptr<FileReader>> open_local_reader(std::string path)
{
    return open_reader_async(std::move(path));
}

Async<std::unique_ptr<FileWriter>> open_local_writer(std::string path)
{
    return open_writer_async(std::move(path));
}

}
