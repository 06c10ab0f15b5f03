#pragma once

#include <cstddef>

namespace korvel {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages when
// they are first touched. Filling a fresh block of tens of megabytes otherwise takes one page
// fault per 4 KiB, which costs more than the writing itself (most of all in a virtual machine).
// A hint only: where the kernel declines, nothing changes. Blocks under 4 MiB are left alone.
void prefer_huge_pages(void* data, std::size_t size);

}
