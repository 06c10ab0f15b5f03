#pragma once

#include "app/watch/watchers.h"
#include "shell/bridge/request.h"

#include <memory>

namespace korvel {

// The `watchers` state with a folder watcher that sends "dir-changed" to every window. When the
// watcher cannot start it prints "folder watching is unavailable: {}" and watches nothing.
std::shared_ptr<Watchers> make_watchers(shell::AppHandle& app);

// Starts the "korvel-volumes" thread, which sends "volumes-changed" when the mounts change. When
// the thread cannot start it prints "volume watching is unavailable: {}".
void start_volume_watcher(shell::AppHandle& app);

}
