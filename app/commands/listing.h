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

}
