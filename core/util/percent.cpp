/*
 * Decodes percent-encoded text in one pass, so decoded bytes are not read again: "%2541" gives
 * "%41".
 */
#include "core/util/percent.h"

#include "core/util/hex.h"

namespace korvel {

std::string percent_decode_bytes(std::string_view piece)
{
    std::string bytes;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        // Both digits must lie inside the piece: "%4" at its end stays.
        if (piece[i] == '%' && i + 2 < piece.size() && hex_value(piece[i + 1]) >= 0 && hex_value(piece[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(piece[i + 1]) * 16 + hex_value(piece[i + 2]));
            i += 2;
        } else {
            bytes += piece[i];
        }
    }
    return bytes;
}

}
