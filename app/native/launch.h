#pragma once

#include "core/error/result.h"

#include <string>

namespace korvel::native {

// Opens a local item in the application GIO has as its default. Never runs the item itself, not
// even an executable or a .desktop file: those open in their own handler or fail.
Result<void> open_path(std::string const& path);

// Opens an https address in the default browser.
Result<void> open_url(std::string const& url);

// Asks the file manager over D-Bus to select the item, else opens the folder it lies in.
Result<void> reveal_path(std::string const& path);

// Starts $TERMINAL, else x-terminal-emulator, in `folder` (in the home folder when that names no
// folder, as the terminal panel's shells do), without waiting for it; the process is handed to
// init so that no zombie stays.
Result<void> open_terminal(std::string const& folder);

}
