#pragma once

#include "core/util/fd.h"

#include <optional>
#include <sys/types.h>

namespace korvel::pty {

// A started shell: its pid and a pidfd opened before anything could reap it. Dropping the handle
// neither signals nor waits.
class ChildProcess {
public:
    ChildProcess(pid_t pid, Fd pidfd) : m_pid(pid), m_pidfd(std::move(pidfd)) { }

    pid_t pid() const { return m_pid; }
    int pidfd() const { return m_pidfd.get(); }

    // Waits for this child only (never any other, so GIO's and the system tools' children are
    // left to their owners) and reaps it. The exit status, 1 when a signal ended it, none when
    // the wait failed.
    std::optional<int> wait();

private:
    pid_t m_pid;
    Fd m_pidfd;
};

}
