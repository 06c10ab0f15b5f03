#pragma once

#include "core/error/result.h"
#include "core/pty/child_process.h"
#include "core/pty/shells.h"

#include <string>
#include <vector>

namespace korvel::pty {

struct ShellCommand {
    ShellCandidate shell;
    std::vector<std::string> environment; // "NAME=value" entries, the whole environment.
    std::string working_folder;           // Must name a folder: a failed change fails the start.
};

// Starts `command` as the leader of a new session whose controlling terminal is the slave at
// `slave_path`, with every signal at its default, an empty signal mask and no descriptor but
// 0, 1 and 2. posix_spawn rather than fork: in a threaded program the child of fork may only make
// async-signal-safe calls. A program that cannot be executed fails here with Other.
Result<ChildProcess> spawn_on_terminal(std::string const& slave_path, ShellCommand const& command);

}
