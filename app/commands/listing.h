#pragma once

#include "core/entry/entry.h"
#include "core/vfs/vfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The answer of a folder listing: the entries shown, in order, and where the folder lies.
struct Listing {
    std::string path; // As requested, not normalised.
    std::optional<std::string> parent;
    std::vector<Segment> segments;
    std::vector<Entry> entries;
    std::uint64_t hidden_count { 0 }; // Hidden entries left out.
};

struct SortSpec;

// The listing of the folder at `path` whose items `vfs` listed: hidden entries left out unless
// asked for, the rest sorted in place, and the parent and segments of `path` as `vfs` sees them.
Listing build_listing(Vfs const& vfs, std::string path, std::vector<Entry> entries, SortSpec const& sort, bool show_hidden);

}
