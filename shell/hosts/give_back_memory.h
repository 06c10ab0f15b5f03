#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace korvel::shell {

// Runs `work` on the host's loop after `delay`.
using RunLater = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

// The allocator keeps freed memory for reuse. Once a page has been handed a large text, or a page
// with much waiting for it has gone (`freed` bytes), that memory goes back to the system: at once,
// and again a moment later, once the work that held the rest of it (a listing's entries, freed on
// the blocking pool) has ended. Less than a few megabytes is left alone.
void give_back_memory(std::size_t freed, RunLater const& later);

}
