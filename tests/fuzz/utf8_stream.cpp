// A terminal's byte stream cut into pieces at random places decodes to the same text as when it
// comes whole, and what stays pending is never more than the start of one character.
#include "core/pty/utf8_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using korvel::pty::Utf8Stream;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t seed = data[0];
    std::string_view bytes(reinterpret_cast<char const*>(data) + 1, size - 1);

    Utf8Stream whole;
    auto expected = whole.push(bytes);
    expected += whole.pending();

    Utf8Stream pieces;
    std::string got;
    while (!bytes.empty()) {
        seed = seed * 1103515245 + 12345;
        auto piece = bytes.substr(0, (seed >> 8) % 5);
        bytes.remove_prefix(piece.size());
        got += pieces.push(piece);
        if (pieces.pending().size() > 3)
            __builtin_trap();
    }
    got += pieces.pending();
    if (got != expected)
        __builtin_trap();
    return 0;
}
