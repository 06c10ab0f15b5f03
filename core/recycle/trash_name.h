#pragma once

#include "core/ops/numbered_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::recycle {

// The names an item may take inside a trash folder, in the order they are tried: its own name,
// then its numbered names ("notes 2.txt"), all of its own bytes. A name longer than `limit` bytes
// is cut in its stem, keeping its extension and its number, at a character boundary where the
// name is UTF-8, so that "files/{name}" and "info/{name}.trashinfo" both fit; the ".trashinfo"
// file keeps the whole original path.
class TrashNames {
public:
    TrashNames(std::string_view name, ops::ItemIsFolder folder, std::size_t limit);

    std::string next();

private:
    std::string fit(std::string_view stem, std::string_view number) const;

    ops::NumberedName m_parts;
    std::string m_own_stem; // The name without its extension, before a number is taken off it.
    std::size_t m_limit;
    std::uint64_t m_number { 0 }; // None given yet: the name itself comes first.
};

// The longest name an item may take in the trash whose "files" and "info" folders are open:
// the longest either file system allows, less ".trashinfo".
std::size_t trash_name_limit(int files, int info);

}
