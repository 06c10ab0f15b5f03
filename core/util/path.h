#pragma once

#include "core/error/result.h"

#include <string_view>
#include <vector>

namespace korvel {

// A path seen component by component: empty and "." components are dropped (a leading "." of a
// relative path stays), so "/a/b/", "/a//b" and "/a/./b" all read as "/a/b".
struct PathComponents {
    bool absolute { false };
    std::vector<std::string_view> parts;
};

PathComponents path_components(std::string_view path);

// The components of `path` read as text, without asking the disk: empty and "." steps dropped,
// and ".." taking back the step before it (never past the first), so a link is not followed.
std::vector<std::string_view> lexical_parts(std::string_view path);

bool paths_equal(std::string_view a, std::string_view b);

// True when `path` is `prefix` or lies below it, compared component by component.
bool path_starts_with(std::string_view path, std::string_view prefix);

bool has_nul(std::string_view path);

// A folder, or a link to one; never an empty path or one holding a NUL.
bool is_folder(std::string const& path);

// Refuses a path with an embedded NUL before any system call can cut it short.
Result<void> check_no_nul(std::string_view path);

}
