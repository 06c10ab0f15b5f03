/*
 * Reaps one child through its pidfd, repeating a wait that a signal interrupted, and reduces its
 * end to a number.
 */
#include "core/pty/child_process.h"

#include <cerrno>
#include <sys/wait.h>

namespace korvel::pty {

std::optional<int> ChildProcess::wait()
{
    siginfo_t info { };
    while (::waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED) != 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 1;
}

}
