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

namespace {

// Digit runs longer than this have no key (their length would not fit the three bytes below).
constexpr std::size_t longest_keyed_run = 0xFFFF;

// Lengths as UTF-8 writes scalar values of the same size: the bytes of a smaller length compare
// below those of a larger one, and no length's bytes begin another's.
char* write_run_length(char* out, std::size_t length)
{
    if (length < 0x80) {
        *out++ = static_cast<char>(length);
        return out;
    }
    if (length < 0x800) {
        *out++ = static_cast<char>(0xC0 | (length >> 6));
        *out++ = static_cast<char>(0x80 | (length & 0x3F));
        return out;
    }
    *out++ = static_cast<char>(0xE0 | (length >> 12));
    *out++ = static_cast<char>(0x80 | ((length >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (length & 0x3F));
    return out;
}

char* write_utf8(char* out, char32_t value)
{
    if (value < 0x80) {
        *out++ = static_cast<char>(value);
    } else if (value < 0x800) {
        *out++ = static_cast<char>(0xC0 | (value >> 6));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (value >> 12));
        *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (value >> 18));
        *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    }
    return out;
}

}

// The key follows natural_cmp's walk step by step. A character becomes the UTF-8 of its
// lower-case form; UTF-8 keeps the order of scalar values, and no character's bytes begin
// another's. A digit run becomes "0", its length without leading zeros, then those digits: the
// "0" stands for the run's first digit where the run meets a character that is no digit (all
// digits compare alike against those), and two runs compare by length, then digit by digit.
bool append_natural_key(std::string& key, std::string_view text)
{
    // No part of the key is longer than three times its part of the text: a digit alone takes
    // three bytes, and a character of two bytes may lower-case to one of three.
    auto before = key.size();
    key.resize(before + 3 * text.size());
    char* const start = key.data();
    char* out = start + before;
    bool keyed = true;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (is_ascii_digit(text[i])) {
            auto run = take_digit_run(text, i);
            if (run.size() > longest_keyed_run) {
                keyed = false;
                break;
            }
            *out++ = '0';
            out = write_run_length(out, run.size());
            out = std::copy(run.begin(), run.end(), out);
            continue;
        }
        if (byte < 0x80) {
            *out++ = static_cast<char>(ascii_lower(byte));
            ++i;
            continue;
        }
        auto character = character_at(text, i);
        auto lower = full_lower_case(character.value);
        // Compared as a sequence against one character, a longer form does not order like the
        // characters of a flat key.
        if (lower.size != 1) {
            keyed = false;
            break;
        }
        out = write_utf8(out, lower.values[0]);
        i += character.length;
    }
    key.resize(static_cast<std::size_t>(out - start));
    return keyed;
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
