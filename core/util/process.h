#pragma once

#include "core/error/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct ToolOutput {
    // The exit status, or 128 + the signal number when a signal ended the tool.
    int status { 0 };
    bool signalled { false };
    std::string out; // Standard output as lossy UTF-8.
    std::string err; // Standard error as lossy UTF-8.
};

struct ToolOptions {
    std::optional<std::string> working_directory;
    // Extra "NAME=value" entries on top of the process's own environment.
    std::vector<std::string> environment;
    // Killed with SIGKILL when it runs longer; no limit when absent.
    std::optional<std::chrono::milliseconds> timeout;
};

// Runs a system tool with `argv` as separate items (the first looked up on PATH), never through a
// shell, with standard input empty and its output captured. Fails with Other when the tool cannot
// be started or runs past its time-out; a tool that runs and exits non-zero is not a failure.
Result<ToolOutput> run_tool(std::vector<std::string> const& argv, ToolOptions const& options = { });

}
