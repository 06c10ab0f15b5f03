#pragma once

#include "core/rename/name_parts.h"
#include "core/rename/pattern.h"
#include "core/rename/rename_rule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::rename {

// What a rule needs to know of an item, from its own metadata (a link is not followed, so a
// link to a folder is not a folder here).
struct ItemFacts {
    IsFolder folder { IsFolder::No };
    std::optional<std::int64_t> modified_seconds;
};

struct RenameItem {
    std::string_view name; // Valid UTF-8: the last component with U+FFFD for ill-formed bytes.
    std::uint64_t index;   // Position in the batch, from 0.
    std::string_view path;
    ItemFacts facts;
};

// The item's new name under the rule; `pattern` is the batch's compiled pattern of a Replace rule,
// or null. Never fails: a time that cannot be converted makes "{date}" empty.
std::string apply_rename_rule(RenameRule const& rule, Pattern const* pattern, RenameItem const& item);

}
