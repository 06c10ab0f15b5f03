#include "core/watch/dir_watcher.h"

#include "core/util/path.h"
#include "core/watch/path_route.h"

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

// Every written form of one path shares one route, known by the path's components.
std::string route_of(std::string const& path)
{
    auto components = path_components(path);
    std::string joined;
    for (auto part : components.parts) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return components.absolute ? "/" + joined : joined;
}

// One watch of a form taken out of its key: the form's very text, and the folder whose system
// watch is to go with it.
struct Taken {
    std::string text;
    std::optional<std::string> released;
};

// Under the table's lock: takes one watch of the form `path` out of `key` (or, when no form there
// equals it, the key's last one).
Taken take_form(WatchTable& table, Folders::iterator key, std::string const& path)
{
    auto& requested = key->second;
    auto match = std::find_if(requested.begin(), requested.end(),
        [&](auto const& text) { return paths_equal(text, path); });
    if (match == requested.end())
        match = std::prev(requested.end());
    Taken taken { std::move(*match), std::nullopt };
    requested.erase(match);
    if (requested.empty()) {
        taken.released = key->first;
        table.dead.erase(key->first);
        table.folders.erase(key);
    }
    return taken;
}

// The entries held on the way of one path, for as many watches of its forms.
struct Route {
    int forms { 0 };
    std::vector<EntryWatch> holds;
};

}

// The table, the ways of the watched paths, and the system watcher once made: the batch handler
// needs them all to follow a path to where it leads now.
struct DirWatcher::Shared {
    WatchTable table;
    std::atomic<DebouncedWatcher*> watcher { nullptr };
    std::unique_ptr<DebouncedWatcher> owned;
    // Held, outside the table's lock, by whatever changes where the forms are watched: watch,
    // unwatch, renew, and the handler when a way changed or a folder came back.
    std::mutex moving;
    std::mutex routes_lock;
    std::map<std::string, Route> routes;

    Result<DebouncedWatcher*> events()
    {
        if (auto* system = watcher.load())
            return system;
        return Error::other("The folder watcher is not ready");
    }

    // Holds each entry on the way of `route` as it is now.
    std::vector<EntryWatch> hold_way(std::string const& route)
    {
        std::vector<EntryWatch> holds;
        auto* system = watcher.load();
        if (!system)
            return holds;
        walk_route(route, [&](int folder, std::string const& name) {
            // Without it (a folder that may not be read, the user's watches used up) the form is
            // still heard where it leads now, only not told when that changes.
            if (auto held = system->watch_entry(folder, name, route); !held.is_error())
                holds.push_back(held.release_value());
        });
        return holds;
    }

    void let_go(std::vector<EntryWatch> const& holds)
    {
        if (auto* system = watcher.load()) {
            for (auto const& held : holds)
                system->unwatch_entry(held);
        }
    }

    // Walks the way of `route` again. The new holds come before the old ones go, so the system
    // watches of folders still on the way stay.
    void rewalk(std::string const& route)
    {
        {
            std::lock_guard guard(routes_lock);
            if (!routes.contains(route))
                return;
        }
        auto holds = hold_way(route);
        {
            std::lock_guard guard(routes_lock);
            if (auto found = routes.find(route); found != routes.end())
                std::swap(found->second.holds, holds);
        }
        let_go(holds);
    }

    void take_route(std::string const& route)
    {
        bool fresh;
        {
            std::lock_guard guard(routes_lock);
            fresh = routes[route].forms++ == 0;
        }
        if (fresh)
            rewalk(route);
    }

    void drop_route(std::string const& route)
    {
        std::vector<EntryWatch> holds;
        {
            std::lock_guard guard(routes_lock);
            auto found = routes.find(route);
            if (found == routes.end() || --found->second.forms > 0)
                return;
            holds = std::move(found->second.holds);
            routes.erase(found);
        }
        let_go(holds);
    }

    // Under `moving`: watches the dead key `canonical` again; answers the failure.
    Result<void> revive(std::string const& canonical)
    {
        {
            std::lock_guard guard(table.lock);
            if (!table.dead.contains(canonical))
                return { };
        }
        auto* system = TRY(events());
        TRY(system->watch(canonical));
        std::lock_guard guard(table.lock);
        table.dead.erase(canonical);
        return { };
    }

    // Under `moving`: makes sure the folder `canonical` is watched for a form about to be put
    // under it; a folder not yet a key gets the system watch that the key then holds.
    Result<void> watch_folder(std::string const& canonical)
    {
        bool known;
        bool dead;
        {
            std::lock_guard guard(table.lock);
            known = table.folders.contains(canonical);
            dead = table.dead.contains(canonical);
        }
        auto* system = TRY(events());
        if (!known)
            return system->watch(canonical);
        if (dead)
            return revive(canonical);
        // Another folder may have been made at its path since (a parent moved and made again):
        // the inode at the path tells.
        (void)system->renew(canonical);
        return { };
    }

    // Under `moving`: puts every watch of the form `path` under the folder it leads to now.
    Result<void> follow(std::string const& path)
    {
        auto now = real_path(path);
        if (now.is_error())
            return { };
        bool stale;
        {
            std::lock_guard guard(table.lock);
            stale = stale_key(table.folders, path, now.value()) != table.folders.end();
            if (!stale && !table.folders.contains(now.value()))
                return { };
        }
        // The new folder first: when it cannot be watched, the old watches stay.
        TRY(watch_folder(now.value()));
        if (!stale)
            return { };
        std::vector<std::string> released;
        {
            std::lock_guard guard(table.lock);
            auto& folders = table.folders;
            for (auto key = stale_key(folders, path, now.value()); key != folders.end();
                key = stale_key(folders, path, now.value())) {
                auto taken = take_form(table, key, path);
                folders[now.value()].push_back(std::move(taken.text));
                if (taken.released)
                    released.push_back(std::move(*taken.released));
            }
        }
        auto* system = TRY(events());
        for (auto const& folder : released)
            system->unwatch(folder);
        return { };
    }

    void handle(WatchBatch const& batch)
    {
        {
            std::lock_guard guard(table.lock);
            for (auto const& folder : batch.gone) {
                if (table.folders.contains(folder))
                    table.dead.insert(folder);
            }
        }
        for (auto const& route : batch.routes)
            rewalk(route);
        std::lock_guard guard(moving);
        for (auto const& route : batch.routes)
            (void)follow(route);
        std::vector<std::string> dead;
        {
            std::lock_guard guard(table.lock);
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
        for (auto const& path : paths_to_report(raw->table, batch.paths, batch.routes))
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
    std::lock_guard guard(m_shared->moving);
    auto route = route_of(path);
    // The way first: any change of it from now on is heard, so the folder found below is the one
    // the path leads to, or the form follows it.
    m_shared->take_route(route);
    auto canonical = real_path(path);
    auto watched = canonical.is_error() ? Result<void>(canonical.release_error()) : m_shared->watch_folder(canonical.value());
    if (watched.is_error()) {
        m_shared->drop_route(route);
        return watched;
    }
    std::lock_guard table_guard(m_shared->table.lock);
    m_shared->table.folders[canonical.value()].push_back(path);
    return { };
}

Result<void> DirWatcher::renew(std::string const& path)
{
    std::lock_guard guard(m_shared->moving);
    return m_shared->follow(path);
}

void DirWatcher::unwatch(std::string const& path)
{
    std::lock_guard guard(m_shared->moving);
    std::optional<std::string> now;
    if (auto canonical = real_path(path); !canonical.is_error())
        now = canonical.release_value();
    Taken taken;
    {
        std::lock_guard table_guard(m_shared->table.lock);
        auto& folders = m_shared->table.folders;
        // A watch the form no longer leads to goes first: the one it leads to may be another
        // pane's, asked for since. The folder may also be gone or moved: found by its form then.
        auto key = stale_key(folders, path, now);
        if (key == folders.end() && now)
            key = folders.find(*now);
        if (key == folders.end())
            return;
        taken = take_form(m_shared->table, key, path);
    }
    if (auto* system = m_shared->watcher.load(); system && taken.released)
        system->unwatch(*taken.released);
    m_shared->drop_route(route_of(taken.text));
}

std::vector<std::string> paths_to_report(WatchTable& table, std::vector<std::string> const& changed,
    std::vector<std::string> const& routes)
{
    std::vector<std::string> report;
    std::lock_guard guard(table.lock);
    for (auto const& [folder, requested] : table.folders) {
        bool hit = std::any_of(changed.begin(), changed.end(), [&](auto const& path) {
            return paths_equal(path, folder) || paths_equal(parent_of(path), folder);
        });
        for (auto const& text : requested) {
            if ((hit || holds_form(routes, text)) && !holds_form(report, text))
                report.push_back(text);
        }
    }
    return report;
}

}
