#pragma once

// Runs one libssh call in non-blocking mode to its end, waiting on the session's socket between
// tries. libssh's blocking calls notice neither a server that has hung up (they wait out the whole
// timeout) nor one deadline across several calls; this loop sees the hang-up at once and stops at
// the deadline.

#include "core/remote/sftp/connection.h"

#include <libssh/libssh.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace korvel::remote::sftp {

struct CallOutcome {
    int rc;         // The call's last answer: `again` when time ran out.
    bool timed_out; // The deadline passed with the call still pending.
};

// `again` is the call's "not finished" answer: SSH_AGAIN, or SSH_AUTH_AGAIN for log-in calls.
template<typename Call>
CallOutcome call_to_end(ssh_session session, int again, std::chrono::steady_clock::time_point deadline, Call call)
{
    ssh_set_blocking(session, 0);
    struct Restore {
        ssh_session session;
        ~Restore() { ssh_set_blocking(session, 1); }
    } restore { session };
    for (;;) {
        int rc = call();
        if (rc != again)
            return { rc, false };
        // A closed socket: libssh has seen the end of the connection.
        int fd = ssh_get_fd(session);
        if (fd < 0 || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
            return { SSH_ERROR, false };
        // The program is ending: a log-in in progress gives up within a second.
        if (connections_stopping())
            return { SSH_ERROR, false };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return { rc, true };
        pollfd wanted { fd, POLLIN, 0 };
        if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
            wanted.events |= POLLOUT;
        ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

// A log-in call (ssh_userauth_*) under one exchange limit: SSH_AUTH_AGAIN when it ran out.
template<typename Call>
int auth_call(ssh_session session, std::chrono::milliseconds limit, Call call)
{
    return call_to_end(session, SSH_AUTH_AGAIN, std::chrono::steady_clock::now() + limit, call).rc;
}

}
