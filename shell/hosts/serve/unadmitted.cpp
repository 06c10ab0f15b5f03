/*
 * Keeps connections in arrival order and picks which to close when a cap is reached. A list holds
 * the order, and an id index and a count per peer follow it; add fills all three and take empties
 * all three, so they must change together. A close callback runs only after its entry is gone.
 */
#include "shell/hosts/serve/unadmitted.h"

#include <algorithm>
#include <vector>

namespace korvel::shell::serve {

std::uint64_t UnadmittedConnections::add(std::string peer, std::function<void()> close)
{
    // Closing runs outside the bookkeeping: a close may come back here through remove().
    std::vector<std::function<void()>> closes;
    if (m_per_peer[peer] >= m_peer_cap) {
        auto oldest = std::find_if(m_order.begin(), m_order.end(), [&](Waiting const& waiting) { return waiting.peer == peer; });
        if (oldest != m_order.end())
            closes.push_back(take(oldest));
    }
    while (!m_order.empty() && m_order.size() >= m_total_cap)
        closes.push_back(take(m_order.begin()));
    auto id = m_next++;
    // Counted before the push, which moves peer away.
    ++m_per_peer[peer];
    m_order.push_back({ id, std::move(peer), std::move(close) });
    m_by_id.emplace(id, std::prev(m_order.end()));
    for (auto& done : closes)
        done();
    return id;
}

void UnadmittedConnections::remove(std::uint64_t id)
{
    auto found = m_by_id.find(id);
    if (found != m_by_id.end())
        (void)take(found->second);
}

bool UnadmittedConnections::close_oldest()
{
    if (m_order.empty())
        return false;
    take(m_order.begin())();
    return true;
}

std::function<void()> UnadmittedConnections::take(Order::iterator found)
{
    // Moved out first, as erasing the list entry destroys it; the id is read before that too.
    auto close = std::move(found->close);
    auto peer = m_per_peer.find(found->peer);
    if (peer != m_per_peer.end() && --peer->second == 0)
        m_per_peer.erase(peer);
    m_by_id.erase(found->id);
    m_order.erase(found);
    return close;
}

ConnectionCaps connection_caps(std::size_t descriptors)
{
    // 1024 descriptors give 256 in all and 128 per peer; 40 give 10, raised to 16, and 8 per peer.
    auto total = std::clamp<std::size_t>(descriptors / 4, 16, 512);
    return { total, std::max<std::size_t>(total / 2, 1) };
}

}
