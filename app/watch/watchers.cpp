#include "app/watch/watchers.h"

#include "core/util/path.h"

namespace korvel {

void Watchers::update(Map map, std::string const& pane, std::optional<std::string> const& path, std::uint64_t order)
{
    std::optional<std::string> old;
    std::uint64_t request;
    bool same;
    {
        std::lock_guard guard(m_lock);
        auto& requests = m_requests[{ map, pane }];
        if (order < requests.order)
            return;
        requests.order = order;
        request = ++requests.taken;
        auto& entries = table(map);
        auto entry = entries.find(pane);
        if (entry == entries.end() && !path)
            return;
        same = entry != entries.end() && path && paths_equal(entry->second, *path);
        if (entry != entries.end() && !same) {
            old = std::move(entry->second);
            entries.erase(entry);
        }
    }
    if (!m_watcher)
        return;
    if (same) {
        // The same text, but it may lead to another folder now (a link made or retargeted), or
        // its folder may have been removed and made again since it was watched. When that folder
        // cannot be watched the old watch stays, to be released as the pane moves on.
        (void)m_watcher->renew(*path);
        return;
    }
    if (old)
        m_watcher->unwatch(*old);
    if (!path || m_watcher->watch(*path).is_error())
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_requests[{ map, pane }].taken == request) {
            table(map)[pane] = *path;
            return;
        }
    }
    m_watcher->unwatch(*path);
}

std::optional<std::string> Watchers::watched(Map map, std::string const& pane) const
{
    std::lock_guard guard(m_lock);
    auto const& entries = map == Map::Folder ? m_folders : m_repositories;
    auto entry = entries.find(pane);
    if (entry == entries.end())
        return std::nullopt;
    return entry->second;
}

}
