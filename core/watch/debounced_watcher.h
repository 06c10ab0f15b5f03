#pragma once

#include "core/error/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// A batch of changed paths (each once), or the text of a watcher failure. `gone` names the
// watched folders whose system watch ended by itself: the folder was removed or moved away.
// `routes` names the routes (as watch_entry took them) whose entry was made, removed or moved, or
// whose folder went: where their path leads may have changed.
struct WatchBatch {
    std::vector<std::string> paths;
    std::optional<std::string> error;
    std::vector<std::string> gone;
    std::vector<std::string> routes;
};

// One hold that watch_entry took, to be given back to unwatch_entry.
struct EntryWatch {
    int descriptor { -1 };
    std::uint64_t generation { 0 };
    std::string name;
    std::string route;
};

// Watches folders (not trees) with inotify and delivers the changed paths in batches on its own
// thread. The first change after a delivery opens a window of the debounce time; everything that
// changes within it goes out as one batch when it closes, so a burst of any size gives at most one
// batch per window. A change of the folder itself reports the folder; a change of an entry
// reports the entry's path.
class DebouncedWatcher {
public:
    using Handler = std::function<void(WatchBatch)>;

    // Fails with Other when inotify or the thread cannot start.
    static Result<std::unique_ptr<DebouncedWatcher>> create(std::chrono::milliseconds debounce, Handler handler);
    ~DebouncedWatcher();
    DebouncedWatcher(DebouncedWatcher const&) = delete;
    DebouncedWatcher& operator=(DebouncedWatcher const&) = delete;

    // Watches one folder, non-recursively. Watching it again (also under another path to the same
    // folder) only counts a reference. Fails with Other and the system's text.
    Result<void> watch(std::string const& folder);
    // Moves the watch of `folder` to the folder now at that path when that is another folder than
    // the one watched (the old one was moved away and a new one made); answers whether it moved.
    // Fails with Other when the path cannot be watched; the old watch then stays.
    Result<bool> renew(std::string const& folder);
    // Drops one reference taken by watch; the system watch goes with the last. Never fails.
    void unwatch(std::string const& folder);

    // Hears the entry `name` of the folder open as `folder` (an O_PATH descriptor will do) made,
    // removed or moved in or out, and that folder itself removed or moved: such a change puts
    // `route` into the batch's routes. Each folder has one system watch, whatever its entries and
    // routes, kept apart from those of watch. Fails with Other and the system's text (the folder
    // may not be read, or the user's watches are used up).
    Result<EntryWatch> watch_entry(int folder, std::string const& name, std::string const& route);
    // Gives back a hold of watch_entry; the folder's system watch goes with its last. Never fails.
    void unwatch_entry(EntryWatch const& held);

    struct State;

private:
    explicit DebouncedWatcher(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

}
