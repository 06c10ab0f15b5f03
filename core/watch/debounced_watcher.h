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

// One hold that watch took, to be given back to unwatch. A generation tells a folder's system
// watch from a later one that the kernel gave the same number.
struct FolderWatch {
    int descriptor { -1 };
    std::uint64_t generation { 0 };
    std::string path;

    // Whether both hold one system watch: the same folder, watched without a break.
    bool same_watch(FolderWatch const& other) const
    {
        return descriptor == other.descriptor && generation == other.generation;
    }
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
//
// A system watch is asked for with no lock held: the kernel looks its path up, and a file system
// that no longer answers (a share whose server stopped) holds that one call alone.
class DebouncedWatcher {
public:
    using Handler = std::function<void(WatchBatch)>;

    // Fails with Other when inotify or the thread cannot start.
    static Result<std::unique_ptr<DebouncedWatcher>> create(std::chrono::milliseconds debounce, Handler handler);
    // Stops, and gives back every system watch.
    ~DebouncedWatcher();
    DebouncedWatcher(DebouncedWatcher const&) = delete;
    DebouncedWatcher& operator=(DebouncedWatcher const&) = delete;

    // Watches the folder now at `folder`, non-recursively, and reports its changes under that
    // path. Every hold on one folder shares its system watch, also under other paths to it. Fails
    // with Other and the system's text.
    Result<FolderWatch> watch(std::string const& folder);
    // Gives back a hold of watch; the system watch goes with the last. A hold whose watch the
    // system ended (its folder was removed or moved away) changes nothing. Never fails.
    void unwatch(FolderWatch const& held);
    // Whether the system watch of a hold is still there.
    bool holds(FolderWatch const& held) const;

    // Hears the entry `name` of the folder open as `folder` (an O_PATH descriptor will do) made,
    // removed or moved in or out, and that folder itself removed or moved: such a change puts
    // `route` into the batch's routes. Each folder has one system watch, whatever its entries and
    // routes, kept apart from those of watch. Fails with Other and the system's text (the folder
    // may not be read, or the user's watches are used up).
    Result<EntryWatch> watch_entry(int folder, std::string const& name, std::string const& route);
    // Gives back a hold of watch_entry; the folder's system watch goes with its last. Never fails.
    void unwatch_entry(EntryWatch const& held);

    // Ends the thread, so that the handler is not called again, and gives back every system
    // watch; a watch asked for afterwards fails. The holds may still be given back.
    void stop();

    struct State;

private:
    explicit DebouncedWatcher(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

}
