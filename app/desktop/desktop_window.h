#pragma once

#include "app/native/mount_questions.h"
#include "shell/bridge/host.h"
#include "shell/hosts/desktop/desktop_host.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel {

namespace shell {
class Application;
}

// The desktop window as the program holds it. It lives in the desktop module, which alone links
// GTK and WebKit (app/setup/load_desktop.h), so the program reaches it only through this class,
// made by the module's one entry.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    virtual shell::Host& host() = 0;
    // Opens the windows of the configuration, runs the start-up hook and then the GTK main loop
    // until the last window has closed (or SIGINT or SIGTERM).
    virtual void run() = 0;
    // The desktop's log-in dialog for shares and the icon theme of its windows (gtk_*.h here).
    virtual std::shared_ptr<native::MountDialogs> mount_dialogs() = 0;
    virtual std::function<std::string()> icon_theme_name() = 0;
};

// The module's entry, found by this name: opens GTK and makes the desktop host for `app`; nothing
// when there is no display to open windows on, and `error` then says why.
using OpenDesktop = std::unique_ptr<DesktopWindow>(shell::Application& app, shell::DesktopOptions options, std::string& error);
inline constexpr char open_desktop_entry[] = "korvel_open_desktop";

}
