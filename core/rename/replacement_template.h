#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::rename {

// The groups of one match by number (0 is the whole match); none for a group that took no part.
struct MatchGroups {
    std::span<std::optional<std::string_view> const> by_number;
    std::map<std::string, int> const& names;
};

// Appends the replacement template with its group references filled in: "$1", "$name", "${1}",
// "${name}" insert a group, "$$" one "$". A bare "$" takes the longest run of ASCII letters,
// digits and "_" as its reference, so "$1a" names the group "1a". A group that does not exist or
// did not take part inserts nothing; a "$" that starts no valid reference is copied as it is.
void expand_replacement(std::string& out, std::string_view replacement, MatchGroups const& groups);

}
