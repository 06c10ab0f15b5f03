#pragma once

#include "core/error/result.h"
#include "core/rename/rename_rule.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvel::rename {

// One row of a batch-rename preview.
struct RenamePreview {
    std::string path;     // As given.
    std::string name;     // The last component, ill-formed UTF-8 replaced.
    std::string new_name; // Equal to `name` when the rule changes nothing.
    std::optional<std::string> problem; // Why the item cannot be renamed; none when unchanged.

    bool operator==(RenamePreview const&) const = default;
};

// One performed rename: the old path as given and the new one.
struct Renamed {
    std::string from;
    std::string to;

    bool operator==(Renamed const&) const = default;
};

using RenamePair = std::pair<std::string, std::string>; // A path and its new name.

// The new name of every item and what would stop it from being renamed, in the order of
// `paths`. Fails as a whole, with no rows, when the rule's pattern is rejected, an item's
// metadata cannot be read, or a path has no last component.
Result<std::vector<RenamePreview>> rename_preview(std::span<std::string const> paths, RenameRule const& rule);

// Renames every item whose name the rule changes, all or nothing. Refuses the whole batch, with
// nothing renamed, when any row of a fresh preview has a problem.
Result<std::vector<Renamed>> rename_apply(std::span<std::string const> paths, RenameRule const& rule);

// Renames each path to its new name in its folder, all or nothing: each item moves straight to its
// target once that is free, names that go round in a ring are swapped, and any failure puts every
// item back. A new name keeps the bytes of the parts of the old one it leaves as they were shown
// (keep_unchanged_bytes), so a name that is not UTF-8 is not mangled by its U+FFFD. No rename
// ever replaces an item, and a kill leaves each item under its old or its new name (rings are
// journalled first; see rename_journal.h). When an item cannot be put back, the failure's message
// names it and where it now is.
Result<std::vector<Renamed>> rename_pairs(std::span<RenamePair const> pairs);

}
