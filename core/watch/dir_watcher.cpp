#include "core/watch/dir_watcher.h"

#include "core/runtime/runtime.h"
#include "core/util/path.h"
#include "core/watch/path_route.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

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

bool has_form(WatchTable::Folder const& folder, std::string const& path)
{
    return std::any_of(folder.forms.begin(), folder.forms.end(), [&](auto const& form) { return paths_equal(form.text, path); });
}

// A key holding the form `path` that the form no longer leads to (`now`): a link was made or
// retargeted since, or the folder went. Such a watch no longer speaks for it.
Folders::iterator stale_key(Folders& folders, std::string const& path, std::string const& now)
{
    return std::find_if(folders.begin(), folders.end(),
        [&](auto const& entry) { return entry.first != now && has_form(entry.second, path); });
}

// The earliest watch taken of the form `path` among `forms`, or their end.
std::vector<WatchTable::Form>::iterator earliest_form(std::vector<WatchTable::Form>& forms, std::string const& path)
{
    auto match = forms.end();
    for (auto form = forms.begin(); form != forms.end(); ++form) {
        if (paths_equal(form->text, path) && (match == forms.end() || form->taken < match->taken))
            match = form;
    }
    return match;
}

// The key holding the earliest watch taken of the form `path`: where one form is watched under two
// folders (its path led elsewhere when the later was taken), the earlier no longer speaks for it.
Folders::iterator earliest_key(Folders& folders, std::string const& path)
{
    auto found = folders.end();
    std::uint64_t earliest = 0;
    for (auto key = folders.begin(); key != folders.end(); ++key) {
        auto& forms = key->second.forms;
        auto form = earliest_form(forms, path);
        if (form != forms.end() && (found == folders.end() || form->taken < earliest)) {
            found = key;
            earliest = form->taken;
        }
    }
    return found;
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

// Under the table's lock: takes one watch of the form `path` out of `key` (the earliest taken that
// equals it, or, when none does, the key's last one). A key left without forms goes, and its
// system watch goes into `released`.
WatchTable::Form take_form(WatchTable& table, Folders::iterator key, std::string const& path,
    std::vector<FolderWatch>& released)
{
    auto& forms = key->second.forms;
    auto match = earliest_form(forms, path);
    if (match == forms.end())
        match = std::prev(forms.end());
    auto taken = std::move(*match);
    forms.erase(match);
    if (forms.empty()) {
        if (key->second.held)
            released.push_back(std::move(*key->second.held));
        table.folders.erase(key);
    }
    return taken;
}

// Under the table's lock: the folder `canonical` (made when missing) with `held`, a system watch
// just taken of it, unless it holds that very watch already. One it held before that is not the
// same (its folder went, or another folder was made at its path since) goes into `released`, and
// so does `held` when it is not needed.
WatchTable::Folder& adopt(WatchTable& table, std::string const& canonical, FolderWatch held,
    std::vector<FolderWatch>& released)
{
    auto& folder = table.folders[canonical];
    if (folder.held && folder.held->same_watch(held)) {
        released.push_back(std::move(held));
    } else {
        if (folder.held)
            released.push_back(std::move(*folder.held));
        folder.held = std::move(held);
    }
    return folder;
}

// The entries held on the way of one path, for as many watches of its forms. Walks and look-ups
// of the path are numbered as they begin, so that of two under way at once the one begun later,
// which saw the later state of the way, wins: `walked` and `followed` are the numbers of the last
// walk and look-up that counted.
struct Route {
    int forms { 0 };
    std::vector<EntryWatch> holds;
    std::uint64_t walked { 0 };
    std::uint64_t followed { 0 };
};

// Following one changed way, on the blocking pool: asked for again while it runs, it runs once
// more afterwards, and reports the path's forms when any of the asks wanted that.
struct Settling {
    bool again { false };
    bool report { false };
};

}

// The table, the ways of the watched paths, and the system watcher: the batch handler and the
// work it hands the blocking pool need them all, the latter for as long as it runs. The system
// watcher is made before any of them can run, and stays (stopped) until the last is done.
struct DirWatcher::Shared : std::enable_shared_from_this<Shared> {
    WatchTable table;
    std::unique_ptr<DebouncedWatcher> system;
    Notify notify;
    // Held while telling, so that nothing is told once the DirWatcher has gone.
    std::mutex telling;
    bool closed { false };
    std::atomic<std::uint64_t> tickets { 0 };
    // Taken inside the table's lock where both are.
    std::mutex routes_lock;
    std::map<std::string, Route> routes;
    std::map<std::string, Settling> settling;

    void tell(std::vector<std::string> const& paths)
    {
        std::lock_guard guard(telling);
        if (closed)
            return;
        for (auto const& path : paths)
            notify(path);
    }

    void release(std::vector<FolderWatch> const& released)
    {
        for (auto const& held : released)
            system->unwatch(held);
    }

    // Holds each entry on the way of `route` as it is now.
    std::vector<EntryWatch> hold_way(std::string const& route)
    {
        std::vector<EntryWatch> holds;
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
        for (auto const& held : holds)
            system->unwatch_entry(held);
    }

    // Walks the way of `route` again while it is followed. The new holds come before the old ones
    // go, so the system watches of folders still on the way stay.
    void rewalk(std::string const& route)
    {
        auto ticket = ++tickets;
        {
            std::lock_guard guard(routes_lock);
            if (!routes.contains(route))
                return;
        }
        auto holds = hold_way(route);
        {
            std::lock_guard guard(routes_lock);
            if (auto found = routes.find(route); found != routes.end() && ticket > found->second.walked) {
                std::swap(found->second.holds, holds);
                found->second.walked = ticket;
            }
        }
        let_go(holds);
    }

    // One more form on `route`; its way is walked unless a walk of it has counted already.
    void take_route(std::string const& route)
    {
        bool walk;
        {
            std::lock_guard guard(routes_lock);
            auto& taken = routes[route];
            ++taken.forms;
            walk = taken.walked == 0;
        }
        if (walk)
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

    // Under the table's lock: whether the look-up of `route` numbered `ticket` still counts, none
    // begun later having counted; it then does.
    bool counts(std::string const& route, std::uint64_t ticket)
    {
        std::lock_guard guard(routes_lock);
        auto found = routes.find(route);
        if (found == routes.end() || ticket < found->second.followed)
            return false;
        found->second.followed = ticket;
        return true;
    }

    // Under the table's lock: whether a look-up of `route` begun after `ticket` has counted.
    bool overtaken(std::string const& route, std::uint64_t ticket)
    {
        std::lock_guard guard(routes_lock);
        auto found = routes.find(route);
        return found != routes.end() && found->second.followed > ticket;
    }

    // Puts every watch of the form `path` under the folder it leads to now.
    Result<void> follow(std::string const& path)
    {
        auto route = route_of(path);
        auto ticket = ++tickets;
        auto now = real_path(path);
        if (now.is_error())
            return { };
        // Whether the form is still watched, wherever that is.
        auto needed = [&] {
            return std::any_of(table.folders.begin(), table.folders.end(),
                [&](auto const& entry) { return has_form(entry.second, path); });
        };
        {
            std::lock_guard guard(table.lock);
            if (!counts(route, ticket) || !needed())
                return { };
        }
        // The new folder first: when it cannot be watched, the old watches stay. Taken anew also
        // where it is watched already, since another folder may have been made at its path since
        // (a parent moved and made again) or its watch ended.
        auto held = TRY(system->watch(now.value()));
        std::vector<FolderWatch> released;
        {
            std::lock_guard guard(table.lock);
            if (!counts(route, ticket) || !needed()) {
                released.push_back(std::move(held));
            } else {
                auto& folder = adopt(table, now.value(), std::move(held), released);
                for (auto key = stale_key(table.folders, path, now.value()); key != table.folders.end();
                    key = stale_key(table.folders, path, now.value()))
                    folder.forms.push_back(take_form(table, key, path, released));
            }
        }
        release(released);
        return { };
    }

    // The forms of `route`, each text once, in table order.
    std::vector<std::string> forms_of(std::string const& route)
    {
        std::vector<std::string> forms;
        std::lock_guard guard(table.lock);
        for (auto const& [canonical, folder] : table.folders) {
            for (auto const& form : folder.forms) {
                if (paths_equal(form.text, route) && !holds_form(forms, form.text))
                    forms.push_back(form.text);
            }
        }
        return forms;
    }

    // Follows the way of `route` off the watcher's thread, after a walk of it that is under way.
    void settle_later(std::string const& route, bool report)
    {
        {
            std::lock_guard guard(routes_lock);
            auto [entry, fresh] = settling.try_emplace(route);
            entry->second.report = entry->second.report || report;
            if (!fresh) {
                entry->second.again = true;
                return;
            }
        }
        boost::asio::post(blocking_pool(), [self = shared_from_this(), route] { self->settle(route); });
    }

    void settle(std::string const& route)
    {
        for (;;) {
            bool report;
            {
                std::lock_guard guard(routes_lock);
                auto& entry = settling[route];
                report = std::exchange(entry.report, false);
                entry.again = false;
            }
            rewalk(route);
            (void)follow(route);
            if (report)
                tell(forms_of(route));
            std::lock_guard guard(routes_lock);
            if (auto entry = settling.find(route); !entry->second.again) {
                settling.erase(entry);
                return;
            }
        }
    }

    // On the watcher's thread, which never looks a path up: a way that changed, and a folder whose
    // watch ended, are followed on the blocking pool and their forms reported once followed, so
    // that the pane lists the folder the form leads to now and hears its changes; every other
    // form that the batch hits is reported at once.
    void handle(WatchBatch const& batch)
    {
        auto followed = batch.routes;
        std::vector<FolderWatch> held;
        std::vector<std::vector<std::string>> routes_of_held;
        {
            std::lock_guard guard(table.lock);
            for (auto const& folder : batch.gone) {
                if (auto found = table.folders.find(folder); found != table.folders.end()) {
                    for (auto const& form : found->second.forms)
                        followed.push_back(route_of(form.text));
                }
            }
            for (auto const& [canonical, folder] : table.folders) {
                if (!folder.held)
                    continue;
                held.push_back(*folder.held);
                routes_of_held.emplace_back();
                for (auto const& form : folder.forms)
                    routes_of_held.back().push_back(route_of(form.text));
            }
        }
        std::sort(followed.begin(), followed.end());
        followed.erase(std::unique(followed.begin(), followed.end()), followed.end());
        std::vector<std::string> report;
        for (auto const& path : paths_to_report(table, batch.paths)) {
            if (!holds_form(followed, path))
                report.push_back(path);
        }
        tell(report);
        for (auto const& route : followed)
            settle_later(route, true);
        // A folder whose watch ended earlier, and that may be back at its path by now.
        for (std::size_t index = 0; index < held.size(); ++index) {
            if (system->holds(held[index]))
                continue;
            for (auto const& route : routes_of_held[index]) {
                if (!std::binary_search(followed.begin(), followed.end(), route))
                    settle_later(route, false);
            }
        }
    }
};

Result<std::unique_ptr<DirWatcher>> DirWatcher::create(Notify notify, std::chrono::milliseconds debounce)
{
    auto shared = std::make_shared<Shared>();
    shared->notify = std::move(notify);
    // The watcher's thread ends while the DirWatcher still holds `shared`, so a plain pointer is
    // enough here.
    auto handler = [raw = shared.get()](WatchBatch batch) {
        if (!batch.error)
            raw->handle(batch);
    };
    auto watcher = DebouncedWatcher::create(debounce, std::move(handler));
    if (watcher.is_error())
        return watcher.release_error();
    shared->system = watcher.release_value();
    return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(shared)));
}

DirWatcher::~DirWatcher()
{
    {
        std::lock_guard guard(m_shared->telling);
        m_shared->closed = true;
    }
    // Ends the handler's thread while the table it uses is still there; what the blocking pool
    // still does for it keeps the rest until it is done.
    m_shared->system->stop();
}

Result<void> DirWatcher::watch(std::string const& path)
{
    auto& shared = *m_shared;
    auto route = route_of(path);
    // The way first: any change of it from now on is heard, so the folder found below is the one
    // the path leads to, or the form follows it.
    shared.take_route(route);
    auto ticket = ++shared.tickets;
    auto canonical = real_path(path);
    auto held = canonical.is_error() ? Result<FolderWatch>(canonical.release_error()) : shared.system->watch(canonical.value());
    if (held.is_error()) {
        shared.drop_route(route);
        return held.release_error();
    }
    std::vector<FolderWatch> released;
    bool overtaken;
    {
        std::lock_guard guard(shared.table.lock);
        auto& folder = adopt(shared.table, canonical.value(), held.release_value(), released);
        folder.forms.push_back({ path, ++shared.table.taken });
        overtaken = shared.overtaken(route, ticket);
    }
    shared.release(released);
    // A look-up begun after this one counted before this form was in the table: this one may
    // have found where the path led before.
    if (overtaken)
        shared.settle_later(route, true);
    return { };
}

Result<void> DirWatcher::renew(std::string const& path)
{
    return m_shared->follow(path);
}

void DirWatcher::unwatch(std::string const& path)
{
    auto& shared = *m_shared;
    std::vector<FolderWatch> released;
    std::optional<WatchTable::Form> taken;
    {
        std::lock_guard guard(shared.table.lock);
        auto& folders = shared.table.folders;
        if (auto key = earliest_key(folders, path); key != folders.end())
            taken = take_form(shared.table, key, path, released);
    }
    if (!taken) {
        // No watch of this form: the folder it leads to loses its last.
        auto canonical = real_path(path);
        if (canonical.is_error())
            return;
        std::lock_guard guard(shared.table.lock);
        auto& folders = shared.table.folders;
        auto key = folders.find(canonical.value());
        if (key == folders.end())
            return;
        taken = take_form(shared.table, key, path, released);
    }
    shared.release(released);
    shared.drop_route(route_of(taken->text));
}

std::vector<std::string> paths_to_report(WatchTable& table, std::vector<std::string> const& changed)
{
    std::vector<std::string> report;
    std::lock_guard guard(table.lock);
    for (auto const& [canonical, folder] : table.folders) {
        bool hit = std::any_of(changed.begin(), changed.end(), [&](auto const& path) {
            return paths_equal(path, canonical) || paths_equal(parent_of(path), canonical);
        });
        if (!hit)
            continue;
        for (auto const& form : folder.forms) {
            if (!holds_form(report, form.text))
                report.push_back(form.text);
        }
    }
    return report;
}

}
