#pragma once

#include "core/error/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// What the info panel shows of a local item beyond its entry. For a link whose target exists,
// everything but `link_target` describes the target.
struct Details {
    std::string permissions; // Nine of r, w, x and -: owner, group, others.
    std::string mode;        // mode & 07777 in octal, no leading zeros.
    std::string owner;       // The user's name, or the user id in decimal.
    std::string group;       // The group's name, or the group id in decimal.
    std::optional<std::int64_t> accessed; // Milliseconds since the epoch.
    std::optional<std::string> link_target; // Only for a link whose text could be read.
    std::optional<std::uint64_t> items;         // Only for a folder that could be listed.
    std::optional<std::uint64_t> hidden_items;  // Set exactly when `items` is.

    bool operator==(Details const&) const = default;
};

namespace info {

// The item's own status, read without following a link: only its failure fails the call, as the
// Error of `path`. A link that cannot be followed, a link text that cannot be read, a folder that
// cannot be listed and an unknown owner give a partial answer instead. Blocking: call it on the pool.
Result<Details> details(std::string const& path);

// "rwxr-x---" for 0o750; only the nine permission bits count.
std::string permission_text(std::uint32_t mode);

}

}
