#pragma once

#include <string>
#include <string_view>

namespace korvel {

// The lower-cased text after the name's last "." (full Unicode lower-casing, root locale); empty
// when there is no ".", or it is the first or the last character.
std::string extension_of(std::string_view name);

// The folder extensions that the system shows as one item (`extension` already lower-cased).
bool is_package_extension(std::string_view extension);

// Full Unicode lower-casing in the root locale; ASCII text takes a fast path.
std::string lower_case(std::string_view text);

}
