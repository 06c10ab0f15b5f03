#pragma once

#include "core/error/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// A batch of changed paths after their quiet time, or the text of a watcher failure.
struct WatchBatch {
    std::vector<std::string> paths;
    std::optional<std::string> error;
};

// Watches folders (not trees) with inotify and delivers the changed paths in batches on its own
// thread, each path once it has been quiet for the debounce time. A change of the folder itself
// reports the folder; a change of an entry reports the entry's path.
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
    // Drops one reference taken by watch; the system watch goes with the last. Never fails.
    void unwatch(std::string const& folder);

    struct State;

private:
    explicit DebouncedWatcher(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

}
