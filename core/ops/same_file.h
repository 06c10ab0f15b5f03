#pragma once

#include <string_view>

namespace korvel::ops {

// True when both paths can be read without following links and name the same item (device and
// inode); false otherwise, also when either cannot be read.
bool same_file(std::string_view a, std::string_view b);

}
