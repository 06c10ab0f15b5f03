/*
 * Has the kernel map the pages of a large buffer for writing ahead of use, split over several
 * threads; smaller buffers are left alone.
 */
#include "core/util/prefault.h"

#include "core/util/parallel.h"

#include <sys/mman.h>

#include <cstdint>

namespace korvel {

namespace {

constexpr std::uintptr_t page_size = 4096;
constexpr std::size_t prefault_from = std::size_t { 4 } << 20;

}

void prefault(void* data, std::size_t size)
{
    if (size < prefault_from)
        return;
    // Begin is rounded up and end down, so only pages wholly inside the buffer are touched.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page_size - 1) & ~(page_size - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page_size - 1);
    if (end <= begin)
        return;
    auto pages = (end - begin) / page_size;
    auto parts = parallel_parts();
    run_in_parallel(parts, [&](std::size_t part) {
        // Multiplying before dividing leaves no gap or overlap: 10 pages in 4 parts start at pages
        // 0, 2, 5 and 7.
        auto first = begin + pages * part / parts * page_size;
        auto last = begin + pages * (part + 1) / parts * page_size;
        // The answer is not needed: without it the pages are mapped as they are first written.
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    });
}

}
