#pragma once

#include "core/error/result.h"
#include "core/pty/child_process.h"
#include "core/pty/pty.h"
#include "core/pty/shells.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel::pty {

struct ShellStart {
    std::uint16_t cols { 0 };
    std::uint16_t rows { 0 };
    std::vector<ShellCandidate> candidates;
    std::vector<std::string> environment; // "NAME=value" entries, the whole environment.
    std::string working_folder;
    Killer::SendSignal send_signal = Killer::send_through_pidfd;
};

// A shell running on its own terminal: the handle to wait for it, the reader of its output, the
// session object, and an eventfd that turns readable once the session object is dropped. The
// reader's owner waits on both and closes the reader when `released` fires, so that dropping the
// session hangs the terminal up.
struct StartedShell {
    ChildProcess child;
    Fd reader;
    std::shared_ptr<Pty> pty;
    Fd released;
};

// Opens a terminal and starts the first candidate that can be started. Fails with Other and the
// library's text: the terminal's failure, the last candidate's, or "no shell found".
Result<StartedShell> start_shell(ShellStart const& start);

}
