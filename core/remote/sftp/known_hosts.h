#pragma once

#include "core/error/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::remote::sftp {

// What the known-hosts file says of a presented key.
struct HostKeyLookup {
    enum class Kind {
        Known,      // An entry for the host holds this key.
        Changed,    // An entry for the host holds another key of the same type, at `line`.
        Unknown,    // Nothing for the host with this key type, or no file.
        Revoked,    // A "@revoked" line holds this key.
        Unreadable, // The file opened but could not be read.
    };
    Kind kind { Kind::Unknown };
    std::uint64_t line { 0 }; // Counted from 1, for Changed.

    bool operator==(HostKeyLookup const&) const = default;
};

// The host's name in the file: the host alone on port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// Reads the file anew. Fields are separated by runs of spaces and tabs. Every line counts for
// the numbering; comments, short lines, lines that are not UTF-8 and entries whose key does not
// decode are skipped. The first entry of the same key type with another key decides, even over a
// later entry that holds this key.
HostKeyLookup lookup_host_key(std::string const& known_hosts, std::string_view host, std::uint16_t port,
    std::string_view key_blob);

// True when one comma-separated entry of `field` names `name`: byte for byte, or as a hashed
// "|1|salt|hash" entry. Wildcards and negations have no meaning.
bool match_host_entry(std::string_view field, std::string_view name);

// Appends "name type base64" to the file, first a line feed when the file is empty or lacks a
// final one, creating missing folders with mode 0700. Refuses, writing nothing, a host that
// would add fields or lines (white space, control characters, ",", "#", "|", "@", a leading "!",
// wildcards or invalid UTF-8). Older lines stay.
Result<void> remember_host_key(std::string const& known_hosts, std::string_view host, std::uint16_t port,
    std::string_view key_blob);

}
