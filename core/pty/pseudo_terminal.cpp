#include "core/pty/pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace korvel::pty {

namespace {

Error failure(char const* step, int code)
{
    return Error::other(std::string(step) + ": " + IoError::from_errno(code).description());
}

}

Result<PseudoTerminal> open_pseudo_terminal(std::uint16_t cols, std::uint16_t rows)
{
    // O_CLOEXEC: no shell of another terminal may inherit this master.
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        return failure("posix_openpt", errno);
    if (::grantpt(master.get()) != 0)
        return failure("grantpt", errno);
    if (::unlockpt(master.get()) != 0)
        return failure("unlockpt", errno);
    char name[PATH_MAX];
    if (int code = ::ptsname_r(master.get(), name, sizeof name); code != 0)
        return failure("ptsname_r", code);
    TRY(set_terminal_size(master.get(), cols, rows));

    // The writer and the reader poll the master rather than block a thread on it.
    int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        return failure("fcntl", errno);

    // Held open until the shell has its own, so the master never sees a terminal without users.
    Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave)
        return failure("open the terminal's slave side", errno);
    return PseudoTerminal { std::move(master), std::move(slave), name };
}

Result<void> set_terminal_size(int master, std::uint16_t cols, std::uint16_t rows)
{
    winsize size { };
    size.ws_row = std::max<std::uint16_t>(rows, 1);
    size.ws_col = std::max<std::uint16_t>(cols, 1);
    size.ws_xpixel = 0;
    size.ws_ypixel = 0;
    if (::ioctl(master, TIOCSWINSZ, &size) != 0)
        return Error::other(IoError::from_errno(errno).description());
    return { };
}

Result<Fd> duplicate_descriptor(int fd)
{
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return failure("dup", errno);
    return copy;
}

}
