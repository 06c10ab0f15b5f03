/*
 * Keeps the table of open terminal sessions, shared with the sessions' own threads. An id is taken
 * first and the started session entered under it; the entry then leaves by a close or by the exit
 * report, whichever gets the lock first, and the other finds nothing under the id.
 */
#include "app/terminal/terminals.h"

#include <utility>

namespace korvel {

Terminals::Terminals()
    : m_table(std::make_shared<SessionTable>())
    , m_shells(pty::shells)
{
}

std::uint32_t Terminals::take_id()
{
    // Unsigned arithmetic wraps, so the id after 4294967295 is 0.
    return m_next_id.fetch_add(1) + 1;
}

std::shared_ptr<pty::Pty> Terminals::find(std::uint32_t id) const
{
    std::lock_guard lock(m_table->lock);
    auto found = m_table->sessions.find(id);
    if (found == m_table->sessions.end())
        return nullptr;
    return found->second;
}

void Terminals::enter(std::uint32_t id, std::shared_ptr<pty::Pty> session, SessionEnd const& end)
{
    std::lock_guard lock(m_table->lock);
    if (end.reported) {
        session.reset();
        return;
    }
    auto& slot = m_table->sessions[id];
    // For a new id the slot was just made empty, so nothing is replaced.
    auto replaced = std::exchange(slot, std::move(session));
    replaced.reset();
}

bool Terminals::close(std::uint32_t id)
{
    std::lock_guard lock(m_table->lock);
    auto found = m_table->sessions.find(id);
    if (found == m_table->sessions.end())
        return false;
    auto session = std::move(found->second);
    m_table->sessions.erase(found);
    session->kill();
    session.reset();
    return true;
}

void Terminals::close_if_same(
    std::weak_ptr<SessionTable> const& table, std::uint32_t id, std::weak_ptr<pty::Pty> const& session)
{
    auto sessions = table.lock();
    auto expected = session.lock();
    if (!sessions || !expected)
        return;
    std::lock_guard lock(sessions->lock);
    auto found = sessions->sessions.find(id);
    // Compared by pointer, since a reused id alone does not tell the old session from the new one.
    if (found == sessions->sessions.end() || found->second != expected)
        return;
    sessions->sessions.erase(found);
    expected->kill();
}

bool Terminals::close_all(std::chrono::milliseconds timeout)
{
    std::map<std::uint32_t, std::shared_ptr<pty::Pty>> sessions;
    {
        std::lock_guard lock(m_table->lock);
        sessions.swap(m_table->sessions);
    }
    // Outside the lock: an exit being reported takes it.
    for (auto& [id, session] : sessions)
        session->kill();
    // Dropped before the join: a reader may be waiting for its session to be released, and
    // references kept here would hold it up.
    sessions.clear();
    return m_threads.join_all(timeout);
}

}
