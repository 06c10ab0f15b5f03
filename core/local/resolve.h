#pragma once

#include "core/error/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Where a typed location leads: the folder to show and, when it names something else, the item
// to select in that folder.
struct Resolved {
    std::string dir;
    std::optional<std::string> select;

    bool operator==(Resolved const&) const = default;
};

// The local file system's reading of what the user typed to go somewhere. The text is trimmed,
// "~" and "~/" lead to the home folder, a relative text is taken from `base`, and "." and ".."
// are applied to the text without looking at the disk (so ".." after a link goes to the link's
// own parent). A name shown with U+FFFD is found by its real bytes (reading its folder). Fails
// with InvalidName of "" for a blank text, with Other when such a name could be more than one
// item, else only when the resulting path cannot be looked up, with the Error of that path.
Result<Resolved> resolve_location(std::string_view typed, std::string_view base);

// "/a/b/../c/./d/" gives "/a/c/d"; ".." never climbs above the root and is dropped at the start
// of a relative path.
std::string normalize_lexically(std::string_view path);

}
