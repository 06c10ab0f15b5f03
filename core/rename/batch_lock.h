#pragma once

#include <mutex>

namespace korvel::rename {

// Held for the whole of a batch, so that two batches of this process never pick the same
// temporary names (both would count from the same process id and positions), and while the
// journals of a killed run are finished.
std::unique_lock<std::mutex> lock_batches();

}
