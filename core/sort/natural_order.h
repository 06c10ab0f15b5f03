#pragma once

#include <compare>
#include <string_view>

namespace korvel {

// The order in which people read names: runs of ASCII digits by their value (of any length, never
// converted to a number), other characters by their Unicode lower-case form. Texts equal by that
// walk are ordered by their raw UTF-8 bytes, so the order is total: equal only for identical texts.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

}
