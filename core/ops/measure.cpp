/*
 * Computes the byte and item totals of a job, counting by the same counted_bytes that the copy and
 * delete code reports progress with.
 */
#include "core/ops/engine.h"

#include "core/ops/walk_below.h"

namespace korvel::ops {

std::uint64_t counted_bytes(struct stat const& metadata)
{
    // A link's own size counts, as deleting it frees it and copying it writes it.
    return S_ISREG(metadata.st_mode) || S_ISLNK(metadata.st_mode) ? static_cast<std::uint64_t>(metadata.st_size) : 0;
}

Measure measure_at(ItemAt const& item)
{
    auto st = stat_at(item);
    if (st.is_error())
        return { 0, 1 };
    if (!S_ISDIR(st.value().st_mode))
        return { counted_bytes(st.value()), 1 };
    auto folder = open_folder_at(item);
    if (folder.is_error())
        return { 0, 1 };
    // The folder itself is the first item. With a 10-byte file and an entry without metadata below
    // it, the result is 10 bytes, 3 items.
    Measure total { 0, 1 };
    walk_below(folder.release_value(), item.path(), [&](struct stat const* metadata) {
        total.items += 1;
        if (metadata)
            total.bytes += counted_bytes(*metadata);
    });
    return total;
}

}
