/*
 * Trims the heap at once and again two seconds later, but only when at least 16 MiB were freed.
 */
#include "shell/hosts/give_back_memory.h"

#include <malloc.h>

namespace korvel::shell {

namespace {

constexpr std::size_t worth_giving_back = 16 * 1024 * 1024;
constexpr auto again_after = std::chrono::seconds(2);

}

void give_back_memory(std::size_t freed, RunLater const& later)
{
    if (freed < worth_giving_back)
        return;
    ::malloc_trim(0);
    later(again_after, [] { ::malloc_trim(0); });
}

}
