/*
 * Builds a Listing from a folder's raw entries, dropping and counting the hidden ones before the
 * sort so that only the shown ones are sorted.
 */
#include "app/commands/listing.h"

#include "core/sort/sort_entries.h"

#include <algorithm>

namespace korvel {

Listing build_listing(Vfs const& vfs, std::string path, std::vector<Entry> entries, SortSpec const& sort, bool show_hidden)
{
    std::uint64_t hidden_count = 0;
    // When hidden entries are shown, the count stays 0.
    if (!show_hidden)
        hidden_count = std::erase_if(entries, [](Entry const& entry) { return entry.hidden; });
    sort_entries(entries, sort);
    // Both read the path, so they come before it is moved into the result.
    auto parent = vfs.parent(path);
    auto segments = vfs.segments(path);
    return { std::move(path), std::move(parent), std::move(segments), std::move(entries), hidden_count };
}

}
