#pragma once

#include "core/util/fd.h"

namespace korvel::pty {

// Signals one shell through its pidfd. Unlike kill(2) on a pid, a signal through a pidfd can never
// reach another process that reused the pid after the shell was reaped: it fails with ESRCH.
class Killer {
public:
    // The signal call, replaceable so tests can watch what is sent. Answers 0 or an errno value.
    using SendSignal = int (*)(int pidfd, int signal);

    explicit Killer(Fd pidfd, SendSignal send = send_through_pidfd)
        : m_pidfd(std::move(pidfd)), m_send(send) { }

    // SIGHUP to the shell alone (not its group). Answers 0 or the errno value of the failure.
    int hang_up() const;

    // True once the shell has ended (a zombie or reaped). The pidfd never changes, so this may be
    // asked without the killer's lock.
    bool has_exited() const;

    static int send_through_pidfd(int pidfd, int signal);

private:
    Fd m_pidfd;
    SendSignal m_send;
};

}
