#pragma once

#include "core/pty/pty.h"
#include "core/pty/shells.h"
#include "core/util/thread_set.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel {

// The open sessions by id, under one lock. Shared, so that each session's threads can reach it.
struct SessionTable {
    std::mutex lock;
    std::map<std::uint32_t, std::shared_ptr<pty::Pty>> sessions;
};

// Whether a session's exit has been reported; guarded by the table's lock.
struct SessionEnd {
    bool reported { false };
};

// The open terminal sessions, by id. One for the life of the process.
class Terminals {
public:
    using ShellList = std::function<std::vector<pty::ShellCandidate>()>;

    Terminals();
    Terminals(Terminals const&) = delete;
    Terminals& operator=(Terminals const&) = delete;

    std::shared_ptr<SessionTable> const& table() const { return m_table; }

    // The next id: 1 first, wrapping from 4294967295 to 0. Used up even when the open fails.
    std::uint32_t take_id();

    // A second reference to the session `id`, or none; the lock is held only for the look-up.
    std::shared_ptr<pty::Pty> find(std::uint32_t id) const;

    // Enters a started session. A session already under the id (only after the ids wrapped) is
    // released. A session whose exit was reported already is released instead: entered, it would
    // stay until a term_close that the interface, having seen the exit, never sends.
    void enter(std::uint32_t id, std::shared_ptr<pty::Pty> session, SessionEnd const& end);

    // Removes the session, hangs up its shell at once and drops the table's reference, all under
    // the lock. False when no session has the id.
    bool close(std::uint32_t id);

    // Ends `session` under `id` as close() does, unless the table holds another session there by
    // now (the shell ended and a new one took the id) or has gone with the program.
    static void close_if_same(
        std::weak_ptr<SessionTable> const& table, std::uint32_t id, std::weak_ptr<pty::Pty> const& session);

    // Starts one of a session's threads (its reader or its waiter). Throws std::system_error as
    // std::thread does.
    void start_thread(std::function<void()> body) { m_threads.start(std::move(body)); }

    // For the end of the program: hangs up every shell, drops every session and waits at most
    // `timeout` for the sessions' threads, which end once their shells have. True when all did.
    bool close_all(std::chrono::milliseconds timeout);

    // The shells to try; the user's by default, replaceable by tests.
    std::vector<pty::ShellCandidate> shells() const { return m_shells(); }
    void set_shells(ShellList shells) { m_shells = std::move(shells); }

private:
    std::shared_ptr<SessionTable> m_table;
    std::atomic<std::uint32_t> m_next_id { 0 };
    ShellList m_shells;
    ThreadSet m_threads;
};

}
