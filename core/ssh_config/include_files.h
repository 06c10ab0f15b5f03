#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ssh_config {

// The files one Include argument names: the path itself, or, when its last component holds "*"
// or "?", the regular files (links followed) of its folder whose names match, in byte order.
std::vector<std::string> include_paths(std::string_view argument, std::string_view home);

// A configuration file's text; nothing when it is no regular file, cannot be read or is not UTF-8.
std::optional<std::string> read_config_file(std::string const& path);

std::string join_path(std::string_view base, std::string_view relative);

}
