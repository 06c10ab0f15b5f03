#pragma once

#include <string>
#include <string_view>

namespace korvel {

// The raw bytes of a percent-encoded piece: "%41" is "A"; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode_bytes(std::string_view piece);

}
