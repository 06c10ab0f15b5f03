#pragma once

#include "core/error/result.h"

#include <cstdint>
#include <string>

namespace korvel::create {

struct FolderSize {
    std::uint64_t bytes { 0 };
    std::uint64_t files { 0 };
    std::uint64_t folders { 0 }; // Below the measured folder, at any depth.
};

// Adds up the items below `path` without following links below it. Only `path`'s own read
// failure is an error; deeper folders that cannot be read are counted but not entered, and an
// item whose metadata cannot be read counts as a file of no bytes.
Result<FolderSize> folder_size(std::string const& path);

}
