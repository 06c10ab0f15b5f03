#pragma once

#include "app/terminal/terminals.h"
#include "core/error/result.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// The application's environment with TERM, COLORTERM and TERM_PROGRAM set for a terminal, and
// LANG "en_US.UTF-8" only when the application has none (an empty one is passed on).
std::vector<std::string> terminal_environment();

// Starts a shell for session `id` in a new terminal, its reader and waiter threads delivering on
// `channel`, and enters it in `terminals`. Fails with "Could not start the terminal: {}", leaving
// nothing behind.
Result<void> open_terminal(Terminals& terminals, std::uint32_t id, std::string const& cwd, std::uint16_t cols,
    std::uint16_t rows, shell::Channel channel);

}
