#pragma once

#include <string_view>

namespace korvel::transfer {

// True when `candidate` is `folder` or lies under it, by text alone: "/" and "\" both separate.
// A folder text made of separators only holds every location that goes on with one.
bool is_inside(std::string_view candidate, std::string_view folder);

// True when `name` can stand as one component under a folder: not empty, not "." or "..", and
// free of "/" and NUL. Names read from a server are checked before anything is written for them.
bool is_plain_name(std::string_view name);

}
