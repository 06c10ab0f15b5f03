#pragma once

#include "core/error/result.h"
#include "core/watch/debounced_watcher.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Real folder (as realpath answers it) to the texts it was asked to be watched under, in order,
// each numbered by when its watch was taken, and the system watch the folder holds. A dead folder
// is one whose system watch ended (it was removed or moved away); it stays until unwatched and is
// watched again when asked or when a folder is back at its path.
struct WatchTable {
    struct Form {
        std::string text;
        std::uint64_t taken { 0 };
    };
    struct Folder {
        std::vector<Form> forms;
        std::optional<FolderWatch> held;
    };
    std::mutex lock;
    std::map<std::string, Folder> folders;
    std::uint64_t taken { 0 };
};

// Watches the folders the panes show. One system watch per real folder; every written form it
// was asked for gets its own "dir-changed" with the very text given. A form also speaks for its
// path: the folders on its way and the folders holding each link on it are watched for the names
// the path takes there (shared by all forms through them), and when one of those names is made,
// removed, moved or pointed elsewhere, the form's watch moves to the folder the path leads to
// now and the form is reported, so that its pane lists it again.
//
// No lock is held while a path is looked up (realpath, the walk of its way, the system watch):
// a folder whose file system no longer answers holds the call that looks it up alone. Changed
// ways, and folders whose watch ended, are followed on the blocking pool, one walk at a time for
// each path, and their forms are reported once followed; the watcher's thread reports every other
// folder meanwhile, so those reports may come after later ones of other folders.
class DirWatcher {
public:
    // Sends one "dir-changed" with the requested text; a failure to send is ignored.
    using Notify = std::function<void(std::string const& requested_path)>;

    // Fails with Other when the system watcher cannot start.
    static Result<std::unique_ptr<DirWatcher>> create(Notify notify,
        std::chrono::milliseconds debounce = std::chrono::milliseconds(200));

    // Fails with the error of realpath (NotFound of `path` for a missing folder) or Other when the
    // system refuses the watch; nothing changes then.
    Result<void> watch(std::string const& path);
    // Stops one earlier watch of this written form, the earliest taken where several are, without
    // looking the path up. A form never watched is looked up, and stops the watch last put under
    // the folder it leads to, if that is watched.
    void unwatch(std::string const& path);
    // For a form asked for again: when `path` now leads to another folder than the one watched
    // under it (a link made or retargeted), its watches move there; when its system watch ended
    // or another folder was made at its path (a parent moved and made again), that is watched
    // again. A path that leads nowhere now keeps its watches until a folder is back there. Fails
    // with Other when the folder it leads to now cannot be watched; its watches then stay where
    // they were, as they do when the path leads nowhere.
    Result<void> renew(std::string const& path);

    // Tells nothing more and gives back every system watch; a walk or look-up still under way
    // for it ends on its own, without waiting for it here.
    ~DirWatcher();
    DirWatcher(DirWatcher const&) = delete;
    DirWatcher& operator=(DirWatcher const&) = delete;

    struct Shared;

private:
    explicit DirWatcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }

    std::shared_ptr<Shared> m_shared;
};

// Every requested text of a folder that a changed path hits (the folder itself or a direct entry
// of it), each once, in table order. Public for tests.
std::vector<std::string> paths_to_report(WatchTable& table, std::vector<std::string> const& changed);

}
