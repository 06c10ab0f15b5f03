#pragma once

#include "core/watch/dir_watcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace korvel {

// The `watchers` state: per pane, the folder watched for its listing and the repository folder
// watched for its git status. Each entry stands for one accepted watch.
class Watchers {
public:
    enum class Map { Folder, Repository };

    // `watcher` is empty when folder watching could not start; then nothing is ever watched.
    explicit Watchers(std::unique_ptr<DirWatcher> watcher = nullptr) : m_watcher(std::move(watcher)) { }
    Watchers(Watchers const&) = delete;
    Watchers& operator=(Watchers const&) = delete;

    // Moves the pane's watch in `map` to `path` (nothing for none). The old folder is released
    // before the new one is asked for; a folder that cannot be watched leaves the pane unwatched.
    // The same path again follows it to the folder it leads to now.
    // `order` is the request's (CommandContext::order): one older than the last applied for the
    // pane and map arrived late and changes nothing.
    // The folder is looked up with no lock held, so a folder on a file system that no longer
    // answers holds this call alone; a later request for the pane and map wins over it, and the
    // watch it gets at last is given back.
    void update(Map map, std::string const& pane, std::optional<std::string> const& path, std::uint64_t order = 0);

    std::optional<std::string> watched(Map map, std::string const& pane) const;

private:
    std::map<std::string, std::string>& table(Map map) { return map == Map::Folder ? m_folders : m_repositories; }

    mutable std::mutex m_lock;
    std::unique_ptr<DirWatcher> m_watcher;
    std::map<std::string, std::string> m_folders;
    std::map<std::string, std::string> m_repositories;
    // Per pane and map: the order of the last request applied, and a count of the requests
    // taken, which tells a watch whether a later request came while it was looked up.
    struct Requests {
        std::uint64_t order { 0 };
        std::uint64_t taken { 0 };
    };
    std::map<std::pair<Map, std::string>, Requests> m_requests;
};

}
