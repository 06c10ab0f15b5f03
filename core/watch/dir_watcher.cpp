#include "core/watch/dir_watcher.h"

#include "core/util/path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korvel {

namespace {

Result<std::string> real_path(std::string const& path)
{
    TRY(check_no_nul(path));
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return error_from_io(path, errno);
    return std::string(buffer);
}

std::string parent_of(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return { };
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}

Result<std::unique_ptr<DirWatcher>> DirWatcher::create(Notify notify, std::chrono::milliseconds debounce)
{
    auto table = std::make_shared<WatchTable>();
    auto handler = [table, notify = std::move(notify)](WatchBatch batch) {
        if (batch.error)
            return;
        for (auto const& path : paths_to_report(*table, batch.paths))
            notify(path);
    };
    auto watcher = DebouncedWatcher::create(debounce, std::move(handler));
    if (watcher.is_error())
        return watcher.release_error();
    return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(table), watcher.release_value()));
}

Result<void> DirWatcher::watch(std::string const& path)
{
    auto canonical = TRY(real_path(path));
    bool known;
    {
        std::lock_guard guard(m_table->lock);
        known = m_table->folders.contains(canonical);
    }
    if (!known)
        TRY(m_watcher->watch(canonical));
    std::lock_guard guard(m_table->lock);
    m_table->folders[canonical].push_back(path);
    return { };
}

void DirWatcher::unwatch(std::string const& path)
{
    std::optional<std::string> released;
    {
        std::lock_guard guard(m_table->lock);
        auto& folders = m_table->folders;
        auto key = folders.end();
        if (auto canonical = real_path(path); !canonical.is_error())
            key = folders.find(canonical.value());
        if (key == folders.end()) {
            // The folder may be gone or moved: find it by the form it was asked for.
            key = std::find_if(folders.begin(), folders.end(), [&](auto const& entry) {
                return std::any_of(entry.second.begin(), entry.second.end(),
                    [&](auto const& requested) { return paths_equal(requested, path); });
            });
        }
        if (key == folders.end())
            return;
        auto& requested = key->second;
        auto match = std::find_if(requested.begin(), requested.end(),
            [&](auto const& text) { return paths_equal(text, path); });
        if (match == requested.end())
            match = std::prev(requested.end());
        requested.erase(match);
        if (requested.empty()) {
            released = key->first;
            folders.erase(key);
        }
    }
    if (released)
        m_watcher->unwatch(*released);
}

std::vector<std::string> paths_to_report(WatchTable& table, std::vector<std::string> const& changed)
{
    std::vector<std::string> report;
    std::lock_guard guard(table.lock);
    for (auto const& [folder, requested] : table.folders) {
        bool hit = std::any_of(changed.begin(), changed.end(), [&](auto const& path) {
            return paths_equal(path, folder) || paths_equal(parent_of(path), folder);
        });
        if (!hit)
            continue;
        for (auto const& text : requested) {
            bool listed = std::any_of(report.begin(), report.end(), [&](auto const& r) { return paths_equal(r, text); });
            if (!listed)
                report.push_back(text);
        }
    }
    return report;
}

}
