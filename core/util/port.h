#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

// A TCP port as written in locations and the SSH configuration: an optional "+", then one or more
// decimal digits (leading zeros allowed) with a value from 0 to 65535. Nothing else reads.
std::optional<std::uint16_t> parse_port(std::string_view text);

}
