#pragma once

#include "core/local/own_name.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvel::rename {

// Which item of a batch the existing `target` is, if any: the item `self` when the target is its
// own name (is_own_name, the rule of a single rename: on a volume that ignores case another letter
// case of its name, when no entry bears that very name), or else the item of the batch that the
// target names, found among `candidates`, the items whose names share the target's name_key.
// None when the target is an item outside the batch. `source` gives an item's path.
std::optional<std::size_t> batch_holder(std::string const& target, std::size_t self,
    std::span<std::size_t const> candidates, std::function<std::string const&(std::size_t)> const& source,
    FolderNames& names);

// The item in the way of `target` as its folder lists it: under the target's name, or, on a
// volume that ignores case, under the one listed name that differs from it only in letter case.
std::string listed_holder(std::string const& target, FolderNames& names);

}
