/*
 * Signals a shell and checks for its end through one pidfd, without ever waiting for it.
 */
#include "core/pty/killer.h"

#include "core/pty/pidfd.h"

#include <cerrno>
#include <csignal>
#include <poll.h>

namespace korvel::pty {

int Killer::hang_up() const
{
    return m_send(m_pidfd.get(), SIGHUP);
}

bool Killer::has_exited() const
{
    // A pidfd turns readable when its process ends.
    pollfd probe { m_pidfd.get(), POLLIN, 0 };
    int ready;
    do {
        ready = ::poll(&probe, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // With a timeout of 0, no ready descriptor means still running; a failed poll counts as
    // exited.
    return ready != 0;
}

int Killer::send_through_pidfd(int pidfd, int signal)
{
    if (::pidfd_send_signal(pidfd, signal, nullptr, 0) != 0)
        return errno;
    return 0;
}

}
