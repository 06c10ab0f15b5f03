#include "core/util/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace korvel {

void prefer_huge_pages(void* data, std::size_t size)
{
    constexpr std::uintptr_t huge_page = std::uintptr_t { 2 } << 20;
    if (size < 2 * huge_page)
        return;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    auto begin = (start + huge_page - 1) & ~(huge_page - 1);
    auto end = (start + size) & ~(huge_page - 1);
    if (end <= begin)
        return;
    // The answer is not needed: without huge pages the block works as before.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}
