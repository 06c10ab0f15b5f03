/*
 * Decodes, checks, repairs and encodes UTF-8. decode_utf8_step is the core: it judges one
 * character and says how many bytes to move on, always at least one, so the loops in is_valid_utf8
 * and lossy_utf8 make progress on any input. lossy_utf8 checks the whole text first and rebuilds
 * it only when that fails.
 */
#include "core/util/utf8.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace korvel {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The allowed range of the second byte after each lead byte (Unicode table 3-7); later bytes are
// always 0x80..0xBF.
struct LeadInfo {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

// False for bytes that cannot begin a character (0x80 to 0xC1 and 0xF5 to 0xFF, ASCII being
// handled by the caller); `info` is then left unset.
bool lead_info(unsigned char lead, LeadInfo& info)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        info = { 2, 0x80, 0xBF };
    } else if (lead == 0xE0) {
        // A lower second byte would be an overlong form of a character that fits in two bytes; the
        // 0x90 after 0xF0 does the same for three.
        info = { 3, 0xA0, 0xBF };
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        info = { 3, 0x80, 0xBF };
    } else if (lead == 0xED) {
        // Stops short of the surrogates, U+D800 to U+DFFF.
        info = { 3, 0x80, 0x9F };
    } else if (lead == 0xF0) {
        info = { 4, 0x90, 0xBF };
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        info = { 4, 0x80, 0xBF };
    } else if (lead == 0xF4) {
        // Stops at U+10FFFF, the last code point.
        info = { 4, 0x80, 0x8F };
    } else {
        return false;
    }
    return true;
}

}

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t position)
{
    auto lead = static_cast<unsigned char>(bytes[position]);
    if (lead < 0x80)
        return { Utf8Step::Kind::Valid, 1, lead };
    LeadInfo info;
    if (!lead_info(lead, info))
        return { Utf8Step::Kind::IllFormed, 1, replacement_character };

    // Drops the length bits of the lead byte. For E2 82 AC the mask is 0x0F, giving 0x2; the loop
    // then makes 0x82 and 0x20AC.
    char32_t code_point = lead & (0xFF >> (info.length + 1));
    for (std::size_t i = 1; i < info.length; ++i) {
        if (position + i >= bytes.size())
            return { Utf8Step::Kind::Incomplete, i, replacement_character };
        auto byte = static_cast<unsigned char>(bytes[position + i]);
        unsigned char low = i == 1 ? info.second_low : 0x80;
        unsigned char high = i == 1 ? info.second_high : 0xBF;
        // The offending byte is not counted, so decoding resumes at it: E2 82 41 is one ill-formed
        // step of 2 bytes, then "A".
        if (byte < low || byte > high)
            return { Utf8Step::Kind::IllFormed, i, replacement_character };
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return { Utf8Step::Kind::Valid, info.length, code_point };
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t position = 0; position < bytes.size();) {
        // ASCII, the common case in file names, eight bytes at a time.
        std::uint64_t word = 0;
        if (position + 8 <= bytes.size()) {
            // memcpy allows any alignment, and the mask tests the top bit of every byte, so byte
            // order does not matter.
            std::memcpy(&word, bytes.data() + position, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                position += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[position]) < 0x80) {
            ++position;
            continue;
        }
        auto step = decode_utf8_step(bytes, position);
        if (step.kind != Utf8Step::Kind::Valid)
            return false;
        position += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    // The common case, a valid text, is copied as it is.
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess: a lone bad byte grows to the three bytes of U+FFFD, and the string
    // reallocates if many do.
    out.reserve(bytes.size() + 8);
    for (std::size_t position = 0; position < bytes.size();) {
        auto step = decode_utf8_step(bytes, position);
        if (step.kind == Utf8Step::Kind::Valid)
            out.append(bytes.substr(position, step.length));
        else
            append_utf8(out, replacement_character);
        position += step.length;
    }
    return out;
}

std::string into_utf8(std::string bytes)
{
    return is_valid_utf8(bytes) ? std::move(bytes) : lossy_utf8(bytes);
}

// Expects a code point that UTF-8 can hold, as nothing is checked here. U+FFFD takes the
// three-byte branch and becomes EF BF BD.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}
