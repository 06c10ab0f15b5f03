#include "shell/bridge/unanswered_requests.h"

namespace korvel::shell {

std::uint64_t UnansweredRequests::started()
{
    std::lock_guard lock(m_mutex);
    // Numbered and timed under one lock, so that later numbers never have earlier times.
    auto request = ++m_next;
    m_started.emplace(request, Clock::now());
    return request;
}

void UnansweredRequests::answered(std::uint64_t request)
{
    std::lock_guard lock(m_mutex);
    m_started.erase(request);
}

UnansweredRequests::Counts UnansweredRequests::counts(Clock::time_point since) const
{
    std::lock_guard lock(m_mutex);
    Counts counts { m_started.size(), 0, std::nullopt };
    // From the newest back: only the recent ones are walked.
    for (auto it = m_started.rbegin(); it != m_started.rend() && it->second >= since; ++it) {
        ++counts.since;
        counts.first_since = it->second;
    }
    return counts;
}

}
