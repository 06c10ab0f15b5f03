#pragma once

#include <string>
#include <string_view>

namespace korvel::ssh_config {

// Full Unicode lower-casing in ICU's root locale, so no user language changes a keyword.
std::string lower_case(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);

}
