#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace korvel {

// The order in which people read names: runs of ASCII digits by their value (of any length, never
// converted to a number), other characters by their Unicode lower-case form. Texts equal by that
// walk are ordered by their raw UTF-8 bytes, so the order is total: equal only for identical texts.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// Appends the natural-order key of `text`, for sorting many texts: where both texts have a key,
// comparing the two keys byte by byte answers what natural_cmp answers, except that equal keys
// leave the final tie-break (the texts' raw bytes) to the caller. Answers false, with part of a
// key appended, for a text that has no key: one holding a character whose lower-case form is
// more than one character (as "İ" is), or a run of more than 65,535 digits. Compare those with
// natural_cmp.
bool append_natural_key(std::string& key, std::string_view text);

}
