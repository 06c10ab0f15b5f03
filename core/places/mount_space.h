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

// How long `places` and `disk_space` wait for sizes and for GVfs's list of shares, all at once,
// before they count as unknown.
constexpr std::chrono::milliseconds size_deadline { 1500 };

// One mount's sizes, asked on a thread of its own by ask_spaces. An empty ask is unknown at once.
using SpaceAsk = std::function<DiskSpace()>;

// statvfs of `mount_point`, wanted by `until`. A network or FUSE file system whose server froze
// holds statvfs in the kernel until the server comes back, and nothing interrupts it. Asks of a
// mount point whose statvfs is under way share its answer; once that one has outlived its own
// deadline the mount counts as held, and the ask is empty: a frozen mount holds one thread,
// however often it is asked.
SpaceAsk local_space_ask(std::string mount_point, std::chrono::steady_clock::time_point until);

// Runs each ask on a thread of its own and waits until all have answered or `until` has passed.
// An ask that has not answered by then has unknown sizes; its thread is left to end on its own.
std::vector<DiskSpace> ask_spaces(std::vector<SpaceAsk> asks, std::chrono::steady_clock::time_point until);

}
