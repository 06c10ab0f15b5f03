/*
 * Guards the table of running jobs with one mutex. The launcher inserts an entry, answers and
 * cancels reach it by id, and the job's own thread removes it.
 */
#include "app/jobs/jobs.h"

#include <optional>

namespace korvel {

void Jobs::insert(std::uint64_t id, JobEntry entry)
{
    std::lock_guard lock(m_lock);
    auto [position, inserted] = m_table.try_emplace(id, std::move(entry));
    // try_emplace leaves `entry` unmoved when the id exists, so it can still be assigned.
    if (!inserted)
        position->second = std::move(entry);
}

void Jobs::remove(std::uint64_t id)
{
    // Declared outside the locked scope so that the entry's destructor closes its queue after the
    // unlock.
    std::optional<JobEntry> removed;
    {
        std::lock_guard lock(m_lock);
        auto found = m_table.find(id);
        if (found == m_table.end())
            return;
        removed.emplace(std::move(found->second));
        m_table.erase(found);
    }
}

void Jobs::answer(std::uint64_t id, ops::Decision decision)
{
    std::lock_guard lock(m_lock);
    auto found = m_table.find(id);
    if (found != m_table.end())
        found->second.answer(decision);
}

void Jobs::cancel(std::uint64_t id)
{
    std::lock_guard lock(m_lock);
    auto found = m_table.find(id);
    if (found != m_table.end())
        found->second.cancel();
}

void Jobs::cancel_all()
{
    std::lock_guard lock(m_lock);
    for (auto& [id, entry] : m_table)
        entry.cancel();
}

bool Jobs::cancel_all_and_wait(std::chrono::milliseconds timeout)
{
    cancel_all();
    return m_threads.join_all(timeout);
}

}
