#pragma once

#include <optional>
#include <string_view>
#include <string>

namespace korvel::create {

// HOME when set and not empty, else the user database's home of the real user, else nothing.
std::optional<std::string> home_dir();

// `folder` and `name` with one "/" between them.
std::string join_path(std::string_view folder, std::string_view name);

}
