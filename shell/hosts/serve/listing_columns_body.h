#pragma once

// A large listing answer as the serve host hands it to a page that asks for it as columns: the
// columns the desktop window's extension makes (shell/hosts/listing_columns.h), laid out so that
// the page takes typed-array views of the fetched buffer without copying, and one TextDecoder call
// per text. In the machine's own byte order: the page runs on this machine, as the host listens on
// the loopback address only.
//
//   6 x u32   count, odd count, and the bytes of rest, names, odd paths and extensions
//   f64       size[count], modified[count], created[count] (NaN for no time)
//   u32       starts[count + 1], extension[count], odd indices[odd count]
//   u8        kind[count], flags[count]
//   UTF-8     rest (the answer without its entries), names ("\0a\0b\0"), the odd paths and the
//             extensions, each of these last followed by a NUL
//
// The header's 24 bytes keep the f64 columns at a multiple of 8, and everything after at a
// multiple of 4 up to the bytes.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell::serve {

// The content type of such a body; any other answer to a page's fetch is the text itself.
inline constexpr std::string_view listing_columns_type = "application/vnd.korvel.listing-columns";

// The body for the bridge answer `answer` (valid UTF-8, as every text of the bridge is), or nothing
// when it is not a listing that the columns reader takes, or too large for the header's counts.
std::optional<std::string> listing_columns_body(std::string_view answer);

}
