#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Standard base64 (RFC 4648 alphabet), with "=" padding unless told otherwise.
std::string encode_base64(std::string_view bytes, bool padded = true);

// Nothing when the text holds a character outside the alphabet, or "=" anywhere but at the end.
// Carriage returns and line feeds are skipped; the padding may be left out.
std::optional<std::string> decode_base64(std::string_view text);

}
