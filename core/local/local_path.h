#pragma once

#include "core/vfs/vfs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Lexical path rules of the local file system, on the text alone. Repeated and trailing slashes
// and inner "." components make no difference; ".." is a name like any other.

// The text in front of the last component, without the slashes and "." components at its end
// (the root kept). None for the empty text and for the root alone.
std::optional<std::string> local_parent(std::string_view path);

// The root first, `path` itself (unchanged) last; each step is named by its last component, or by
// its whole text when that is no plain name (the root is named "/").
std::vector<Segment> local_segments(std::string_view path);

// `name` when it is absolute; else `base`, a "/" unless `base` is empty or ends with one, and `name`.
std::string local_join(std::string_view base, std::string_view name);

}
