/*
 * Classifies code points and trims text by decoding whole characters from either end. The result
 * is a view into the caller's text, which must outlive it.
 */
#include "core/util/white_space.h"

#include "core/util/utf8.h"

namespace korvel {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto step = decode_utf8_step(text, start);
        if (step.kind != Utf8Step::Kind::Valid || !is_white_space(step.code_point))
            break;
        start += step.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character: at most 3 continuation bytes.
        std::size_t begin = end - 1;
        while (begin > start && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        auto step = decode_utf8_step(text, begin);
        // The character must end exactly at `end`: for a space followed by a stray 0x80, the step
        // covers the space alone, so trimming stops and both bytes stay.
        if (step.kind != Utf8Step::Kind::Valid || begin + step.length != end || !is_white_space(step.code_point))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

}
