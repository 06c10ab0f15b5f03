#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::places {

// Sizes are unknown (none) where the disk gives none, or not in time: a share whose server has
// not answered, a mount whose server froze.
struct DiskSpace {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
};

// One mount's sizes, asked on a thread of its own by ask_spaces. An empty ask is unknown at once.
using SpaceAsk = std::function<DiskSpace()>;

// statvfs of `mount_point`. A network or FUSE file system whose server froze holds statvfs in
// the kernel until the server comes back, and nothing interrupts it: while an earlier ask of the
// same mount point is still under way, this answers an empty ask, so a frozen mount holds one
// thread, however often it is asked.
SpaceAsk local_space_ask(std::string mount_point);

// Runs each ask on a thread of its own and waits until all have answered or `until` has passed.
// An ask that has not answered by then has unknown sizes; its thread is left to end on its own.
std::vector<DiskSpace> ask_spaces(std::vector<SpaceAsk> asks, std::chrono::steady_clock::time_point until);

}
