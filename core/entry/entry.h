#pragma once

#include "core/error/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The order is the kind's number.
enum class EntryKind : std::uint8_t {
    Dir,
    File,
    Package, // A folder the system shows as one item ("Mail.app").
    Other,   // Devices, sockets, pipes, broken links.
};

struct Metadata;

// "dir", "file", "package" or "other".
std::string_view entry_kind_name(EntryKind kind);

// One item of a file system, as listed, stat'ed or asked about in a conflict. Fields are in the
// order the interface receives them.
struct Entry {
    std::string name;
    std::string path; // UTF-8, ill-formed bytes replaced by U+FFFD.
    EntryKind kind { EntryKind::Other };
    std::uint64_t size { 0 }; // Bytes of a regular file; 0 for every other kind.
    std::optional<std::int64_t> modified; // Milliseconds since the epoch.
    std::optional<std::int64_t> created;
    bool hidden { false };
    bool symlink { false };
    bool readonly { false };
    std::string extension; // Lower case, no dot; empty for folders that are no package.

    bool operator==(Entry const&) const = default;

    // Builds the entry from the item's own metadata (read without following a link). A link is
    // read again through to its target; a link whose target cannot be read is kind Other with the
    // link's own times. Never fails.
    static Entry from_metadata(std::string_view path, std::string name, Metadata const& own);

    // Reads the item's own metadata and builds its entry. Fails only when that read fails, with the
    // system's failure as an Error naming `path` (a path holding NUL fails before any call).
    static Result<Entry> from_path(std::string_view path);
};

}
