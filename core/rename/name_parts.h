#pragma once

#include <string_view>

namespace korvel::rename {

// A name split for renaming. This split is the rename rules' own: numbered names ("a 2.txt")
// split differently, so the two must not share code.
struct NameParts {
    std::string_view stem;
    std::string_view extension; // From the last "." to the end, the dot included; may be empty.
};

enum class IsFolder : bool { No, Yes };

// A folder has no extension; nor has a name whose last "." is its first or its last character.
NameParts split_name(std::string_view name, IsFolder folder);

}
