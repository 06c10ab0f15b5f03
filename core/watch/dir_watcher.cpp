#include "core/watch/dir_watcher.h"

#include "core/util/path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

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

using Folders = decltype(WatchTable::folders);

bool holds_form(std::vector<std::string> const& requested, std::string const& path)
{
    return std::any_of(requested.begin(), requested.end(), [&](auto const& text) { return paths_equal(text, path); });
}

// A key holding the form `path` that the form no longer leads to (`now`, when it leads anywhere):
// a link was made or retargeted since, or the folder went. Such a watch no longer speaks for it.
Folders::iterator stale_key(Folders& folders, std::string const& path, std::optional<std::string> const& now)
{
    return std::find_if(folders.begin(), folders.end(),
        [&](auto const& entry) { return entry.first != now && holds_form(entry.second, path); });
}

// Under the table's lock: drops one watch of the form `path` from `key` (or, when no form there
// equals it, the key's last one) and answers the folder whose system watch is to go with it.
std::optional<std::string> release_form(WatchTable& table, Folders::iterator key, std::string const& path)
{
    auto& requested = key->second;
    auto match = std::find_if(requested.begin(), requested.end(),
        [&](auto const& text) { return paths_equal(text, path); });
    if (match == requested.end())
        match = std::prev(requested.end());
    requested.erase(match);
    if (!requested.empty())
        return std::nullopt;
    std::string released = key->first;
    table.dead.erase(key->first);
    table.folders.erase(key);
    return released;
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

Result<void> DirWatcher::renew(std::string const& path)
{
    auto canonical = real_path(path);
    if (canonical.is_error())
        return { };
    std::optional<std::string> released;
    bool moved = false;
    bool known;
    {
        std::lock_guard guard(m_shared->table.lock);
        auto& folders = m_shared->table.folders;
        if (auto stale = stale_key(folders, path, canonical.value()); stale != folders.end()) {
            released = release_form(m_shared->table, stale, path);
            moved = true;
        }
        known = folders.contains(canonical.value());
    }
    // The old folder goes before the new one is asked for, as when a pane moves to another path.
    if (released)
        m_shared->owned->unwatch(*released);
    if (moved)
        return watch(path);
    if (!known)
        return { };
    (void)m_shared->revive(canonical.value());
    // A repository moved aside and made again at the same path gives its watch no event of its
    // own (only its parent moved): the inode at the path tells.
    (void)m_shared->owned->renew(canonical.value());
    return { };
}

void DirWatcher::unwatch(std::string const& path)
{
    std::optional<std::string> released;
    {
        std::lock_guard guard(m_shared->table.lock);
        auto& folders = m_shared->table.folders;
        std::optional<std::string> now;
        if (auto canonical = real_path(path); !canonical.is_error())
            now = canonical.release_value();
        // A watch the form no longer leads to goes first: the one it leads to may be another
        // pane's, asked for since. The folder may also be gone or moved: found by its form then.
        auto key = stale_key(folders, path, now);
        if (key == folders.end() && now)
            key = folders.find(*now);
        if (key == folders.end())
            return;
        released = release_form(m_shared->table, key, path);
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
            if (!holds_form(report, text))
                report.push_back(text);
        }
    }
    return report;
}

}
