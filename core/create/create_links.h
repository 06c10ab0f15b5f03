#pragma once

#include "core/error/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::create {

// Makes a symbolic link in `destination` for each source, in order, named after the source and
// numbered when the name is taken; the link's text is the source as given. Stops at the first
// failure, keeping the links already made.
Result<std::vector<std::string>> create_links(std::vector<std::string> const& paths,
    std::string const& destination);

// The last normal component of `path` ("a/b/" and "a/b/." give "b"), or nothing for "/", ".",
// a trailing ".." or an empty text.
std::optional<std::string> last_name(std::string_view path);

}
