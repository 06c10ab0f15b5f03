#pragma once

#include "core/entry/entry.h"
#include "core/remote/sftp/packet.h"
#include "core/remote/url.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::remote::sftp {

// The entry of `name` in `folder` from its own attributes (a link describes itself) and, for a
// link, its target's attributes when they could be read. A link without them is kind Other; the
// package kind never occurs on a server. The folder and the name may hold bytes that are not
// UTF-8: the entry's name and path are text, with U+FFFD in their place.
Entry sftp_entry(RemoteUrl const& folder, std::string name, Attributes const& own,
                 std::optional<Attributes> const& target);

// The same table for the server's top folder: `name` is the host, `path` the location's text.
Entry sftp_top_entry(std::string path, std::string name, Attributes const& own,
                     std::optional<Attributes> const& target);

// The type bits of a mode.
inline constexpr std::uint32_t mode_type_mask = 0170000;
inline constexpr std::uint32_t mode_folder = 0040000;
inline constexpr std::uint32_t mode_file = 0100000;
inline constexpr std::uint32_t mode_link = 0120000;

inline bool is_link(Attributes const& attributes)
{
    return attributes.permissions && (*attributes.permissions & mode_type_mask) == mode_link;
}

inline bool is_folder(Attributes const& attributes)
{
    return attributes.permissions && (*attributes.permissions & mode_type_mask) == mode_folder;
}

}
