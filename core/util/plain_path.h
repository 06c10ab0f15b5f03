#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// An absolute path cut into its folder and a plain last component (not "." or "..").
struct PlainPath {
    std::string parent;
    std::string name;
};

// None for a relative path, the root, or a path ending in "." or "..".
std::optional<PlainPath> split_plain_path(std::string_view path);

// The folder joined with a name, with one "/" between them.
std::string join_path(std::string_view folder, std::string_view name);

}
