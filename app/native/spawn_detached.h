#pragma once

#include "core/error/result.h"

#include <string>
#include <vector>

namespace korvel::native {

// Starts `argv` (the first looked up on PATH) in `folder` with the program's standard streams
// and returns once it runs: an intermediate child starts it and ends at once, so the program
// belongs to init and never stays a zombie of ours. It starts with no signal held or ignored.
// Fails with the system's text when the program cannot be started or `folder` cannot be entered.
Result<void> spawn_detached(std::vector<std::string> const& argv, std::string const& folder);

}
