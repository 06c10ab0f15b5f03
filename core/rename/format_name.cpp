/*
 * Builds the new stem of an item from a pattern with placeholders. format_stem copies the pattern
 * and passes the copy through one replacement after another, working out the number, date or
 * parent text only if its placeholder is present at that point. The number goes through
 * format_number and then pad_number; a date or parent that cannot be had becomes empty text.
 */
#include "core/rename/format_name.h"

#include "core/util/path.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace korvel::rename {

namespace {

// A wider width would ask for a text of exabytes.
constexpr std::uint64_t widest_number = 65535;

// Compares in 128 bits, so the narrowing cast only sees values that fit.
std::int64_t clamp_to_int64(__int128 value)
{
    constexpr __int128 lowest = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 highest = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(value, lowest, highest));
}

// Scans once from left to right and never rereads inserted text, so a value that holds the
// placeholder itself cannot loop. `placeholder` must not be empty, or the position would never
// advance.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    std::string out;
    std::size_t position = 0;
    while (true) {
        auto found = text.find(placeholder, position);
        if (found == std::string::npos)
            break;
        out.append(text, position, found - position);
        out.append(value);
        position = found + placeholder.size();
    }
    out.append(text, position);
    text = std::move(out);
}

bool contains(std::string const& text, std::string_view placeholder)
{
    return text.find(placeholder) != std::string::npos;
}

// Holds for 0 to 99: 7 gives "07".
std::string two_digits(int value)
{
    return { static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10) };
}

}

std::int64_t format_number(std::int64_t start, std::int64_t step, std::uint64_t index)
{
    // The largest product stays just under 2^127, so it cannot overflow before it is clamped.
    // Index 3, step -5 and start 10 give -15, then -5.
    auto product = clamp_to_int64(static_cast<__int128>(index) * step);
    return clamp_to_int64(static_cast<__int128>(product) + start);
}

std::string pad_number(std::int64_t number, std::uint64_t digits)
{
    auto width = static_cast<std::size_t>(std::min(digits, widest_number));
    auto text = std::to_string(number);
    if (text.size() >= width)
        return text;
    auto zeros = width - text.size();
    // Zeros go in after the sign: -7 at width 4 becomes "-007".
    auto digits_at = number < 0 ? 1 : 0;
    text.insert(static_cast<std::size_t>(digits_at), zeros, '0');
    return text;
}

std::optional<std::string> local_date(std::int64_t seconds)
{
    auto time = static_cast<std::time_t>(seconds);
    struct tm parts { };
    if (localtime_r(&time, &parts) == nullptr)
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 stand for "2024-03".
    auto year = static_cast<std::int64_t>(parts.tm_year) + 1900;
    return pad_number(year, 4) + "-" + two_digits(parts.tm_mon + 1) + "-" + two_digits(parts.tm_mday);
}

std::string parent_name(std::string_view path)
{
    auto components = path_components(path);
    if (components.parts.size() < 2)
        return { };
    auto parent = components.parts[components.parts.size() - 2];
    if (parent == "." || parent == "..")
        return { };
    return lossy_utf8(parent);
}

std::string format_stem(Format const& rule, FormatItem const& item)
{
    std::string text = rule.pattern;
    replace_all(text, "{name}", item.stem);
    // Tested after the stem is in place, so a "{n}" that came from the stem is filled too.
    if (contains(text, "{n}"))
        replace_all(text, "{n}", pad_number(format_number(rule.start, rule.step, item.index), rule.digits));
    if (contains(text, "{date}")) {
        std::optional<std::string> date;
        if (item.modified_seconds)
            date = local_date(*item.modified_seconds);
        replace_all(text, "{date}", date.value_or(""));
    }
    if (contains(text, "{parent}"))
        replace_all(text, "{parent}", parent_name(item.path));
    return text;
}

}
