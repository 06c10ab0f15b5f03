/*
 * Creates one new file, empty or filled from a template, and answers its listing entry. The name
 * is checked, the target is opened exclusively, then the template is opened and copied through
 * descriptors, and at the end the finished path is read back as an Entry. Once the exclusive open
 * has succeeded the new file belongs to this call, so a template that cannot be opened or copied
 * leads to its removal.
 */
#include "core/create/create_file.h"

#include "core/create/home_dir.h"
#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/vfs/vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::create {

namespace {

// Copies everything from `from` into `to`; answers the IoError of the first failure.
std::optional<IoError> copy_content(int from, int to)
{
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return IoError::from_errno(errno);
        }
        if (got == 0)
            return std::nullopt;
        std::size_t done = 0;
        // A write may take fewer bytes than offered, so the rest is offered again: with 8192 bytes
        // read and 5000 written, the next call gets 3192 bytes from offset 5000.
        while (done < static_cast<std::size_t>(got)) {
            ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got) - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return IoError::from_errno(errno);
            }
            if (put == 0)
                return IoError::custom("failed to write whole buffer");
            done += static_cast<std::size_t>(put);
        }
    }
}

// Opens a template for reading without ever blocking on a fifo or a device; only a regular file
// is copied.
Result<Fd> open_template(std::string const& path)
{
    TRY(check_no_nul(path));
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return error_from_io(path, errno);
    // The type is asked of the open descriptor and not of the path, so the item checked is the
    // item read, even if the path is replaced meanwhile.
    struct stat info { };
    if (fstat(fd.get(), &info) != 0)
        return error_from_io(path, errno);
    if (!S_ISREG(info.st_mode))
        return error_from_io(path, IoError::custom("The template isn\u2019t a regular file."));
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}

Result<Entry> create_file(std::string const& parent, std::string const& name,
    std::optional<std::string> const& template_path)
{
    TRY(validate_name(name));
    auto target = join_path(parent, name);
    TRY(check_no_nul(target));
    // O_EXCL makes the check and the creation one step: whatever already has the name, even a
    // dangling link, gives EEXIST and is never truncated. The umask narrows 0666.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out)
        return error_from_io(target, errno);
    if (template_path) {
        auto source = open_template(*template_path);
        if (source.is_error()) {
            out.reset();
            ::unlink(target.c_str());
            return source.release_error();
        }
        if (auto failure = copy_content(source.value().get(), out.get())) {
            out.reset();
            ::unlink(target.c_str());
            return error_from_io(target, std::move(*failure));
        }
    }
    return Entry::from_path(target);
}

}
