#pragma once

#include "shell/config/app_context.h"

#include <cstddef>
#include <functional>

namespace korvel {

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// The exit status when the built-in configuration cannot be built.
inline constexpr int context_failure_status = 101;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A thread that cannot be
// started or joined is fatal: the message goes to standard error and the process ends with 101.
shell::ContextOutcome build_context_on_thread(std::function<shell::ContextOutcome()> build);

}
