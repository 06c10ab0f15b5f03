#pragma once

#include "core/error/result.h"
#include "core/vfs/vfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::remote {

// A parsed "sftp://" location. Nothing is percent-encoded or decoded: user, host and path keep
// their characters as written, and the host keeps its case.
struct RemoteUrl {
    std::optional<std::string> user; // Absent when none or an empty one was given.
    std::string host; // Never empty and never holds "[" or "]"; an address given in brackets is held without them.
    std::optional<std::uint16_t> port;
    std::string path; // Empty (the server alone) or normalised.

    // Fails with Other "“{}” is not a server location", quoting the text as received.
    static Result<RemoteUrl> parse(std::string_view text);

    // "sftp://", "user@" when there is a user, the host (in brackets when it holds ":"), ":port".
    // The key of a server's session.
    std::string server() const;
    // The server text followed by the path: the form every remote location takes.
    std::string location() const;

    RemoteUrl with_path(std::string_view path) const;
    // The child's location. ".." and "/" in the name move the path; the name is not checked.
    std::string join(std::string_view name) const;
    // Nothing at the server's top (an empty path or "/").
    std::optional<std::string> parent() const;
    // From the server's top folder (named by the host alone) down to this location.
    std::vector<Segment> segments() const;

    bool operator==(RemoteUrl const&) const = default;
};

// "" stays ""; anything else becomes "/" followed by its names, with "", "." and ".." resolved
// (".." never climbs above "/"). The text need not begin with "/".
std::string normalize(std::string_view path);

}
