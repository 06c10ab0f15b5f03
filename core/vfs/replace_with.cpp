/*
 * Replaces an item by remove, then move_to, ending at the first error.
 */
#include "core/vfs/vfs.h"

namespace korvel {

Async<std::optional<std::string>> Vfs::replace_with(std::string from, std::string to)
{
    // Has to come first: move_to refuses a `to` that is still taken.
    auto removed = co_await remove(to);
    if (removed.is_error())
        co_return removed.release_error();
    auto moved = co_await move_to(std::move(from), std::move(to));
    if (moved.is_error())
        co_return moved.release_error();
    co_return std::optional<std::string>();
}

}
