#pragma once

#include "app/desktop/desktop_window.h"

#include <memory>
#include <string>

namespace korvel {

// Loads the desktop module that the program carries (with it GTK and WebKit) and opens the desktop
// window for `app` with it; nothing when the module cannot be loaded or there is no display, and
// `error` then says why in one line.
std::unique_ptr<DesktopWindow> open_desktop(shell::Application& app, shell::DesktopOptions options, std::string& error);

}
