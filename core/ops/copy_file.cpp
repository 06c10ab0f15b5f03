#include "core/ops/engine.h"

#include "core/ops/faults.h"
#include "core/util/scope_guard.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

// The kernel copies much faster in large calls, while a stop and progress are seen only between
// them. So calls start small and at most double from one to the next, which a fast disk takes to
// large calls, and none is larger than what this file has moved so far in kernel_call_seconds:
// a slow stick keeps them small. The average over the whole file, not the last call, because a
// device may answer some calls at once and then hold one for long.
constexpr std::size_t first_kernel_chunk = 128 * 1024;
constexpr std::size_t smallest_kernel_chunk = 32 * 1024;
constexpr std::size_t largest_kernel_chunk = 512 * 1024 * 1024;
constexpr double kernel_call_seconds = 0.1;

class KernelChunks {
public:
    std::size_t next() const { return m_chunk; }
    void moved(std::size_t bytes)
    {
        m_bytes += bytes;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        double fitting = seconds > 0 ? static_cast<double>(m_bytes) / seconds * kernel_call_seconds : 2.0 * static_cast<double>(m_chunk);
        auto fits = fitting >= static_cast<double>(largest_kernel_chunk) ? largest_kernel_chunk : static_cast<std::size_t>(fitting);
        m_chunk = std::clamp(std::min(fits, m_chunk * 2), smallest_kernel_chunk, largest_kernel_chunk);
    }

private:
    std::chrono::steady_clock::time_point m_start { std::chrono::steady_clock::now() };
    std::uint64_t m_bytes { 0 };
    std::size_t m_chunk { first_kernel_chunk };
};

enum class KernelCopy { Done, Unsupported };

// The process's file-creation mask, read once without changing it.
mode_t creation_mask()
{
    static mode_t const mask = [] {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        // Unknown: every bit counts as masked, so the bits are always set afterwards.
        unsigned value = 0777;
        if (status) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                if (std::sscanf(line, "Umask: %o", &value) == 1)
                    break;
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(value);
    }();
    return mask;
}

bool is_target_errno(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

Error copy_error(ItemAt const& source, ItemAt const& target, int error)
{
    return error_from_io(is_target_errno(error) ? target.path() : source.path(), error);
}

// copy_file_range in chunks; Unsupported when the kernel will not do it for this pair of files
// before any byte moved, so that the caller streams instead.
Result<KernelCopy> kernel_copy(RunState& state, int in, int out, ItemAt const& source, ItemAt const& target, off_t size)
{
    bool moved_any = false;
    std::uint64_t moved = 0;
    KernelChunks chunks;
    while (true) {
        if (state.is_cancelled())
            return Error::cancelled();
        if (int fault = faults::next_write_fault())
            return copy_error(source, target, fault);
        auto copied = ::copy_file_range(in, nullptr, out, nullptr, chunks.next(), 0);
        if (copied < 0) {
            int error = errno;
            if (error == EINTR)
                continue;
            if (!moved_any && (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF || error == EPERM))
                return KernelCopy::Unsupported;
            return copy_error(source, target, error);
        }
        if (copied == 0)
            // Some files (those of /proc) claim to be empty to the kernel's copy; read them instead.
            return moved_any ? KernelCopy::Done : KernelCopy::Unsupported;
        moved_any = true;
        moved += static_cast<std::uint64_t>(copied);
        chunks.moved(static_cast<std::size_t>(copied));
        state.progress().done_bytes += static_cast<std::uint64_t>(copied);
        state.report();
        // The size it had when opened is all there is to copy; no call is spent to find the end.
        if (size > 0 && moved >= static_cast<std::uint64_t>(size))
            return KernelCopy::Done;
    }
}

Result<void> stream(RunState& state, int in, int out, ItemAt const& source, ItemAt const& target)
{
    auto& buffer = state.copy_buffer();
    while (true) {
        if (state.is_cancelled())
            return Error::cancelled();
        auto got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return error_from_io(source.path(), errno);
        }
        if (got == 0)
            return { };
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            if (int fault = faults::next_write_fault())
                return error_from_io(target.path(), fault);
            auto put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got) - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return error_from_io(target.path(), errno);
            if (put == 0)
                return Error::io(target.path(), IoError::custom("failed to write whole buffer"));
            written += static_cast<std::size_t>(put);
        }
        state.progress().done_bytes += written;
        state.report();
    }
}

// Test builds only: waits while a test holds copies, still reporting and still stoppable.
Result<void> wait_while_held(RunState& state)
{
    while (faults::copies_held()) {
        if (state.is_cancelled())
            return Error::cancelled();
        state.report();
        ::usleep(5000);
    }
    return { };
}

struct OpenedSource {
    Fd fd;
    // What the open file is now: its size is what is copied and its times what the copy gets.
    struct stat metadata;
};

// Opens the source for reading and checks that it is still the file that was looked at.
Result<OpenedSource> open_source(ItemAt const& source, struct stat const& metadata)
{
    // O_NONBLOCK: should a pipe have been swapped in since the look, opening it does not wait.
    Fd in(::openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in)
        return error_from_io(source.path(), errno);
    struct stat opened;
    if (::fstat(in.get(), &opened) != 0)
        return error_from_io(source.path(), errno);
    if (!S_ISREG(opened.st_mode) || opened.st_ino != metadata.st_ino || opened.st_dev != metadata.st_dev)
        return Error::io(source.path(), IoError::custom("the file changed while it was being copied"));
    // O_NONBLOCK means nothing to a regular file, so it may stay set. The kernel's copy reads just
    // what each call asks for: a device's read-ahead (megabytes on some) would make a small call on
    // a slow stick wait for far more than its own bytes, and calls grow large on a fast disk. A
    // file that one call takes whole has no read-ahead to fear.
    if (opened.st_size > static_cast<off_t>(first_kernel_chunk))
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_RANDOM);
    return OpenedSource { std::move(in), opened };
}

// A clone refused for one file is refused for the next from the same file system (into the same
// destination, nearly always): it is not asked again in this run.
bool clone(RunState& state, int in, int out, dev_t device)
{
    if (state.clone_refused(device))
        return false;
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
        state.refuse_clone(device);
    return false;
}

// Writes the source's bytes, times and mode into the new file `out`.
Result<void> fill(RunState& state, OpenedSource const& opened, int out, ItemAt const& source, ItemAt const& target,
    struct stat const& metadata)
{
    int in = opened.fd.get();
    if (int fault = faults::next_write_fault())
        return copy_error(source, target, fault);
    if (clone(state, in, out, metadata.st_dev)) {
        state.progress().done_bytes += static_cast<std::uint64_t>(metadata.st_size);
    } else {
        auto kernel = TRY(kernel_copy(state, in, out, source, target, opened.metadata.st_size));
        if (kernel == KernelCopy::Unsupported) {
            ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
            TRY(stream(state, in, out, source, target));
        }
    }
    copy_times(out, opened.metadata);
    // The creation mask may have taken bits away.
    auto const mode = metadata.st_mode & 0777;
    if ((mode & ~creation_mask()) != mode)
        ::fchmod(out, mode);
    return { };
}

// An unnamed file is given its name through its /proc link, which needs no privilege.
bool has_descriptor_links()
{
    static bool const has = ::access("/proc/self/fd", X_OK) == 0;
    return has;
}

}

Result<void> copy_file(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    TRY(wait_while_held(state));
    auto in = TRY(open_source(source, metadata));
    // O_EXCL: a name someone took meanwhile is never written over.
    Fd out(::openat(target.folder, target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, metadata.st_mode & 0777));
    if (!out)
        return error_from_io(target.path(), errno);
    ArmedScopeGuard remove_partial([&] {
        out.reset();
        ::unlinkat(target.folder, target.name.c_str(), 0);
    });
    TRY(fill(state, in, out.get(), source, target, metadata));
    // A file system that writes back late reports its failure here; the copy is not whole then.
    if (::close(out.release()) != 0)
        return error_from_io(target.path(), errno);
    remove_partial.disarm();
    state.add_done(0, 1);
    return { };
}

Result<bool> copy_file_unnamed(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    if (!has_descriptor_links())
        return false;
    if (state.is_cancelled())
        return Error::cancelled();
    TRY(wait_while_held(state));
    // Nothing to clear after a stop, a failure or a kill: the kernel frees an unnamed file with
    // its last descriptor.
    Fd out(faults::unnamed_refused() ? -1 : ::openat(target.folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, metadata.st_mode & 0777));
    if (!out)
        return false;
    auto in = TRY(open_source(source, metadata));
    auto const bytes_before = state.progress().done_bytes;
    TRY(fill(state, in, out.get(), source, target, metadata));
    auto link = "/proc/self/fd/" + std::to_string(out.get());
    if (::linkat(AT_FDCWD, link.c_str(), target.folder, target.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // A name someone took meanwhile is never written over.
        if (errno == EEXIST)
            return Error::already_exists(target.path());
        // Refused here (a sandbox's /proc, say): the caller copies it again under a part name.
        state.progress().done_bytes = bytes_before;
        return false;
    }
    struct stat own;
    bool known = ::fstat(out.get(), &own) == 0;
    // A file system that writes back late reports its failure here; the copy is not whole then,
    // and its name goes again unless someone has put another item there meanwhile.
    if (::close(out.release()) != 0) {
        int error = errno;
        auto named = look_at(target);
        if (known && named && named->st_dev == own.st_dev && named->st_ino == own.st_ino)
            ::unlinkat(target.folder, target.name.c_str(), 0);
        return error_from_io(target.path(), error);
    }
    state.add_done(0, 1);
    return true;
}

}
