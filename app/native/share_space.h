#pragma once

#include "core/places/places.h"

#include <chrono>
#include <string>
#include <vector>

namespace korvel::native {

// How long a share's server may take to say its sizes before they count as unknown.
constexpr std::chrono::milliseconds share_space_deadline { 2000 };

// The sizes of GVfs shares, by their local folders, as their servers report them through GIO
// (filesystem::size and ::free), in the order of `folders`. All are asked at once; one that has
// not answered by the deadline, or fails, has unknown sizes. Blocks the calling thread up to the
// deadline: call it on the blocking pool.
std::vector<places::DiskSpace> share_spaces(
    std::vector<std::string> const& folders, std::chrono::milliseconds deadline = share_space_deadline);

}
