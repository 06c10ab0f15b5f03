/*
 * Answers file flags through one replaceable function pointer for the whole process.
 */
#include "core/entry/file_flags.h"

#include <atomic>

namespace korvel {

namespace {

std::atomic<FileFlagsSource> s_source { nullptr };

}

std::uint32_t read_file_flags(int directory, char const* path)
{
    // Loaded once, so the null test and the call use the same pointer even during a swap.
    auto source = s_source.load(std::memory_order_relaxed);
    return source ? source(directory, path) : 0;
}

FileFlagsSource set_file_flags_source(FileFlagsSource source)
{
    return s_source.exchange(source);
}

}
