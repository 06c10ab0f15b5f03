#pragma once

#include <cstddef>

namespace korvel {

// Has the kernel map the pages of a fresh block of memory (the capacity of a large vector or
// text about to be filled) on several threads at once. Filling a fresh block of tens of
// megabytes otherwise takes a page fault per 4 KiB on the filling thread, which costs more than
// the filling itself: 15 MB took 20 to 30 ms here. The block's contents are not touched. Where
// the kernel cannot (before Linux 5.14), nothing happens. Blocks under 4 MiB are left alone.
void prefault(void* data, std::size_t size);

}
