#include "core/watch/dir_watcher.h"

#include "core/util/path.h"

#include <algorithm>
#include <atomic>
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

// The table, and the system watcher once made: the batch handler needs both to watch a folder
// that came back.
struct DirWatcher::Shared {
    WatchTable table;
    std::atomic<DebouncedWatcher*> watcher { nullptr };
    std::unique_ptr<DebouncedWatcher> owned;
    std::mutex revive_lock;

    // Watches the dead key `canonical` again when it still names a folder; answers the failure.
    Result<void> revive(std::string const& canonical)
    {
        // The handler and the main thread may both try: only one takes the new watch.
        std::lock_guard reviving(revive_lock);
        {
            std::lock_guard guard(table.lock);
            if (!table.dead.contains(canonical))
                return { };
        }
        auto* system = watcher.load();
        if (!system)
            return Error::other("The folder watcher is not ready");
        TRY(system->watch(canonical));
        std::lock_guard guard(table.lock);
        table.dead.erase(canonical);
        return { };
    }

    void handle(WatchBatch const& batch)
    {
        std::vector<std::string> dead;
        {
            std::lock_guard guard(table.lock);
            for (auto const& folder : batch.gone) {
                if (table.folders.contains(folder))
                    table.dead.insert(folder);
            }
            dead.assign(table.dead.begin(), table.dead.end());
        }
        // A folder removed or moved away and made again at once (rm -rf x && mkdir x, mv x x.old &&
        // mkdir x) is back before the batch.
        for (auto const& folder : dead) {
            auto canonical = real_path(folder);
            if (!canonical.is_error() && canonical.value() == folder)
                (void)revive(folder);
        }
    }
};

Result<std::unique_ptr<DirWatcher>> DirWatcher::create(Notify notify, std::chrono::milliseconds debounce)
{
    auto shared = std::make_shared<Shared>();
    // The watcher's thread ends before `shared` can go, so a plain pointer is enough here.
    auto handler = [raw = shared.get(), notify = std::move(notify)](WatchBatch batch) {
        if (batch.error)
            return;
        raw->handle(batch);
        for (auto const& path : paths_to_report(raw->table, batch.paths))
            notify(path);
    };
    auto watcher = DebouncedWatcher::create(debounce, std::move(handler));
    if (watcher.is_error())
        return watcher.release_error();
    shared->owned = watcher.release_value();
    shared->watcher = shared->owned.get();
    return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(shared)));
}

DirWatcher::~DirWatcher()
{
    // Ends the handler's thread while the table it uses is still there.
    m_shared->watcher = nullptr;
    m_shared->owned.reset();
}

Result<void> DirWatcher::watch(std::string const& path)
{
    auto canonical = TRY(real_path(path));
    bool known;
    bool dead;
    {
        std::lock_guard guard(m_shared->table.lock);
        known = m_shared->table.folders.contains(canonical);
        dead = m_shared->table.dead.contains(canonical);
    }
    if (!known)
        TRY(m_shared->owned->watch(canonical));
    else if (dead)
        TRY(m_shared->revive(canonical));
    else
        (void)m_shared->owned->renew(canonical);
    std::lock_guard guard(m_shared->table.lock);
    m_shared->table.folders[canonical].push_back(path);
    return { };
}

void DirWatcher::renew(std::string const& path)
{
    auto canonical = real_path(path);
    if (canonical.is_error())
        return;
    bool known;
    {
        std::lock_guard guard(m_shared->table.lock);
        known = m_shared->table.folders.contains(canonical.value());
    }
    if (!known)
        return;
    (void)m_shared->revive(canonical.value());
    // A repository moved aside and made again at the same path gives its watch no event of its
    // own (only its parent moved): the inode at the path tells.
    (void)m_shared->owned->renew(canonical.value());
}

void DirWatcher::unwatch(std::string const& path)
{
    std::optional<std::string> released;
    {
        std::lock_guard guard(m_shared->table.lock);
        auto& folders = m_shared->table.folders;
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
            m_shared->table.dead.erase(key->first);
            folders.erase(key);
        }
    }
    if (released)
        m_shared->owned->unwatch(*released);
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
