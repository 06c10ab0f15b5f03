#pragma once

#include <cstdint>

namespace korvel {

// What a listing is sorted by. The order is the key's number.
enum class SortKey : std::uint8_t {
    Name,     // Natural order of the names.
    Size,     // Sizes as unsigned numbers.
    Modified, // No time before any time, then the times.
    Kind,     // Natural order of the extensions.
};

// How a listing is sorted. Names in natural order break every tie.
struct SortSpec {
    SortKey key { SortKey::Name };
    bool descending { false };   // Reverses the key and its tie-break, never folders first.
    bool folders_first { false }; // Folders before everything else, whatever `descending` says.

    bool operator==(SortSpec const&) const = default;
};

}
