/*
 * Turns bytes into base64 text and back, three bytes to four characters, through a 24-bit group
 * filled from its high end. Decoding collects six bits per character and gives up on the first one
 * that does not fit. The values `value_of` returns must stay the positions in `alphabet`, or the
 * two directions no longer agree.
 */
#include "core/util/base64.h"

#include <array>
#include <cstdint>

namespace korvel {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}

std::string encode_base64(std::string_view bytes, bool padded)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8
            | static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 63];
    }
    auto rest = bytes.size() - i;
    if (rest == 0)
        return text;
    // One leftover byte needs two characters and two need three, with zeros in the unused low
    // bits. "A" (0x41) gives the values 16 and 16, so "QQ==".
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2)
        group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    if (rest == 2)
        text += alphabet[(group >> 6) & 63];
    if (padded)
        text.append(rest == 1 ? "==" : "=");
    return text;
}

std::optional<std::string> decode_base64(std::string_view text)
{
    std::string bytes;
    std::uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = value_of(c);
        // After a "=" only further "=" and line breaks are accepted.
        if (value < 0 || padding > 0)
            return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
            group = 0;
            count = 0;
        }
    }
    // One leftover character cannot carry a byte; padding must only fill the last group.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4))
        return std::nullopt;
    // Two characters hold 12 bits and three hold 18, so the shift drops the 4 or 10 bits below the
    // first byte. "QQ" makes the group 16 * 64 + 16 = 1040, and 1040 >> 4 is 65, "A" again.
    if (count >= 2)
        bytes += static_cast<char>(group >> (count == 2 ? 4 : 10));
    if (count == 3)
        bytes += static_cast<char>(group >> 2);
    return bytes;
}

}
