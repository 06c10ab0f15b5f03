#include "core/sort/natural_order.h"

#include "core/util/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

namespace korvel {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char ascii_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A character's full lower-case mapping: one to three scalar values.
struct LowerCase {
    std::array<char32_t, 3> values {};
    std::size_t size { 0 };
};

LowerCase full_lower_case(char32_t character)
{
    LowerCase lower;
    if (character < 0x80) {
        lower.values[0] = character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
        lower.size = 1;
        return lower;
    }
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(character));
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    // The root locale (""), so that no language's special rules apply.
    auto mapped_length = u_strToLower(mapped, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || mapped_length > 8) {
        lower.values[0] = character;
        lower.size = 1;
        return lower;
    }
    for (int32_t at = 0; at < mapped_length && lower.size < lower.values.size();) {
        UChar32 value;
        U16_NEXT(mapped, at, mapped_length, value);
        lower.values[lower.size++] = static_cast<char32_t>(value);
    }
    return lower;
}

std::strong_ordering compare_case_insensitive(char32_t a, char32_t b)
{
    if (a == b)
        return std::strong_ordering::equal;
    auto left = full_lower_case(a);
    auto right = full_lower_case(b);
    return std::lexicographical_compare_three_way(left.values.begin(), left.values.begin() + left.size,
        right.values.begin(), right.values.begin() + right.size);
}

// The character at `position` and its length in bytes; an ill-formed sequence reads as U+FFFD.
struct Character {
    char32_t value;
    std::size_t length;
};

Character character_at(std::string_view text, std::size_t position)
{
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return { byte, 1 };
    auto step = decode_utf8_step(text, position);
    if (step.kind == Utf8Step::Kind::Valid)
        return { step.code_point, step.length };
    return { replacement_character, std::max<std::size_t>(step.length, 1) };
}

// Takes the run of ASCII digits at `position` and answers it without its leading zeros.
std::string_view take_digit_run(std::string_view text, std::size_t& position)
{
    while (position < text.size() && text[position] == '0')
        ++position;
    auto start = position;
    while (position < text.size() && is_ascii_digit(text[position]))
        ++position;
    return text.substr(start, position - start);
}

// Longer runs (without their zeros) are greater; runs of one length compare digit by digit.
std::strong_ordering compare_digit_runs(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return a.size() <=> b.size();
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] != b[k])
            return a[k] <=> b[k];
    }
    return std::strong_ordering::equal;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b)
{
    return a.compare(b) <=> 0;
}

}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        // The common case first: two ASCII characters that are not both digits.
        while (i < a.size() && j < b.size()) {
            auto x = static_cast<unsigned char>(a[i]);
            auto y = static_cast<unsigned char>(b[j]);
            if (((x | y) & 0x80) != 0 || (is_ascii_digit(a[i]) && is_ascii_digit(b[j])))
                break;
            x = ascii_lower(x);
            y = ascii_lower(y);
            if (x != y)
                return x <=> y;
            ++i;
            ++j;
        }

        bool a_done = i >= a.size();
        bool b_done = j >= b.size();
        if (a_done && b_done)
            return compare_bytes(a, b);
        if (a_done)
            return std::strong_ordering::less;
        if (b_done)
            return std::strong_ordering::greater;

        if (is_ascii_digit(a[i]) && is_ascii_digit(b[j])) {
            auto order = compare_digit_runs(take_digit_run(a, i), take_digit_run(b, j));
            if (order != 0)
                return order;
            continue;
        }
        auto left = character_at(a, i);
        auto right = character_at(b, j);
        auto order = compare_case_insensitive(left.value, right.value);
        if (order != 0)
            return order;
        i += left.length;
        j += right.length;
    }
}

}
