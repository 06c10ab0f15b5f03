#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::rename {

// The last component of a path as the system holds it; none for "/", "" and a path ending in
// "." or "..".
std::optional<std::string_view> item_name(std::string_view path);

// The folder text in front of the last component; none where `item_name` is none.
std::optional<std::string> item_folder(std::string_view path);

// A folder compared component by component ("/a//b/" is "/a/b").
std::string folder_key(std::string_view folder);

// A name in a folder (given by its folder_key), lower-cased: two names in one folder that differ
// only in letter case share it, as they collide on volumes that ignore case. Ill-formed bytes stay
// as they are: names that only show alike are different names.
std::string name_key(std::string const& folder_key, std::string_view name);

}
