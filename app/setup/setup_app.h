#pragma once

#include "app/state/app_state.h"
#include "shell/bridge/request.h"

#include <functional>
#include <string>

namespace korvel {

// The start-up hook: creates the shared state objects in order (watchers, jobs, terminals, then,
// after the download folder is moved aside and the clean-up thread started, servers) and starts the
// watchers. A watcher that cannot start writes one line to standard error; the hook never fails.
void setup_app(shell::AppHandle& app, AppState& state);

// The start-up housekeeping alone: moves "remote" aside and starts the detached clean-up thread, which
// also removes the part names that runs which are gone left behind (PartFolders) and the Trash
// records they reserved for items that never moved (PendingTrashInfo). Nothing is moved
// or purged when the cache folder cannot be named. A thread that cannot be started is fatal.
void start_download_cleanup(std::string const& cache_dir);

}
