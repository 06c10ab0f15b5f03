/*
 * Hands answers to a waiting job thread: offer and close change the state under the lock, then
 * wake wait, which takes the oldest answer.
 */
#include "app/jobs/decision_queue.h"

namespace korvel {

void DecisionQueue::offer(ops::Decision decision)
{
    {
        std::lock_guard lock(m_lock);
        bool is_cancel = decision.resolution == ops::Resolution::Cancel;
        // Two quick clicks on one question leave one decision, because the second finds the queue
        // filled; a cancel passes regardless.
        if (!is_cancel && (!m_waiting || !m_decisions.empty()))
            return;
        m_decisions.push_back(decision);
    }
    m_changed.notify_all();
}

void DecisionQueue::begin_question()
{
    std::lock_guard lock(m_lock);
    m_waiting = true;
}

std::optional<ops::Decision> DecisionQueue::wait()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_decisions.empty() || m_closed; });
    m_waiting = false;
    // Empty here means closed; answers queued before the close are still handed out first.
    if (m_decisions.empty())
        return std::nullopt;
    auto decision = m_decisions.front();
    m_decisions.pop_front();
    return decision;
}

void DecisionQueue::close()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
}

}
