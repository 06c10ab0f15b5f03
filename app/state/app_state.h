#pragma once

#include "app/jobs/jobs.h"
#include "app/native/mount_questions.h"
#include "app/remote/remote_state.h"
#include "app/terminal/terminals.h"
#include "app/watch/watchers.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel {

// The objects that commands share, made once by the start-up hook and kept for the life of the
// process. Each guards itself with locks of its own; commands reach them by these names.
struct AppState {
    std::shared_ptr<Watchers> watchers;
    std::shared_ptr<Jobs> jobs;
    std::shared_ptr<Terminals> terminals;
    std::shared_ptr<RemoteState> servers;
    // The desktop window's own dialogs for a share's log-in; none in the serve host, where the
    // page asks through the servers' prompter.
    std::shared_ptr<native::MountDialogs> mount_dialogs;
    // The icon theme of the desktop window's GTK; none in the serve host, where the desktop's
    // settings are read instead.
    std::function<std::string()> icon_theme_name;
};

}
