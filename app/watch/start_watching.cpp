/*
 * Connects the folder and volume watchers to the app's events. Either one failing to start costs
 * only its own notifications, since the failure is printed and the caller carries on.
 */
#include "app/watch/start_watching.h"

#include "app/native/gvfs_shares.h"
#include "core/places/volume_watcher.h"
#include "core/util/utf8.h"

#include <cstdio>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace korvel {

std::shared_ptr<Watchers> make_watchers(shell::AppHandle& app)
{
    // The callback holds a reference, so `app` must outlive the watcher.
    auto watcher = DirWatcher::create([&app](std::string const& path) { app.emit("dir-changed", lossy_utf8(path)); });
    if (watcher.is_error()) {
        std::fprintf(stderr, "folder watching is unavailable: %s\n", watcher.error().message().c_str());
        return std::make_shared<Watchers>(nullptr);
    }
    return std::make_shared<Watchers>(watcher.release_value());
}

void start_volume_watcher(shell::AppHandle& app)
{
    try {
        // Detached and never joined, so `app` must stay alive as long as this thread runs.
        std::thread([&app] {
            pthread_setname_np(pthread_self(), "korvel-volumes");
            // The deadline is worked out anew on each call, giving every reading its full time.
            places::watch_volumes([] { return native::read_mount_list(std::chrono::steady_clock::now() + places::size_deadline); },
                [&app] { app.emit("volumes-changed", nullptr); });
        }).detach();
    } catch (std::system_error const& failure) {
        std::fprintf(stderr, "volume watching is unavailable: %s\n", failure.code().message().c_str());
    }
}

}
