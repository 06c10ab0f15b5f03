#pragma once

#include "core/rename/rename_rule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::rename {

// start + index × step in 64-bit arithmetic that saturates at the smallest and largest values
// (the product first, then the sum), so a long batch never wraps around.
std::int64_t format_number(std::int64_t start, std::int64_t step, std::uint64_t index);

// The number in decimal, zero-padded to `digits` characters with the minus sign counted and put
// first ("-07" for 3). Nothing is ever cut. Widths above 65535 count as 65535.
std::string pad_number(std::int64_t number, std::uint64_t digits);

// The day of `seconds` since the epoch in the local time zone, as "2024-03-09"; a year below 1000
// keeps four digits ("0999"). None when the time cannot be converted.
std::optional<std::string> local_date(std::int64_t seconds);

// The last component of the path's parent, as text; empty when there is none ("/img.png",
// "img.png").
std::string parent_name(std::string_view path);

struct FormatItem {
    std::string_view stem;
    std::uint64_t index;
    std::string_view path;
    std::optional<std::int64_t> modified_seconds;
};

// The stem the pattern gives. Placeholders are filled in the order {name}, {n}, {date},
// {parent}, each over what the earlier ones produced; any other text in braces stays.
std::string format_stem(Format const& rule, FormatItem const& item);

}
