#include "app/watch/watchers.h"

#include "core/util/path.h"

namespace korvel {

void Watchers::update(Map map, std::string const& pane, std::optional<std::string> const& path, std::uint64_t order)
{
    std::lock_guard guard(m_lock);
    auto& applied = m_applied[{ map, pane }];
    if (order < applied)
        return;
    applied = order;
    auto& entries = table(map);
    auto entry = entries.find(pane);
    if (entry == entries.end() && !path)
        return;
    if (entry != entries.end() && path && paths_equal(entry->second, *path)) {
        // The same text, but it may lead to another folder now (a link made or retargeted), or
        // its folder may have been removed and made again since it was watched. When that folder
        // cannot be watched the old watch stays, to be released as the pane moves on.
        if (m_watcher)
            (void)m_watcher->renew(*path);
        return;
    }
    std::optional<std::string> old;
    if (entry != entries.end()) {
        old = std::move(entry->second);
        entries.erase(entry);
    }
    if (!m_watcher)
        return;
    if (old)
        m_watcher->unwatch(*old);
    if (path && !m_watcher->watch(*path).is_error())
        entries[pane] = *path;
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
