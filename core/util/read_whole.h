#pragma once

#include <optional>
#include <string>

namespace korvel {

// Reads an open file from where it stands to its end, repeating interrupted reads; none when a
// read fails.
std::optional<std::string> read_whole(int fd);

}
