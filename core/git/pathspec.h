#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::git {

// The canonical `path` relative to the canonical `work_tree`, its components joined with "/" as
// UTF-8 (U+FFFD for bad bytes); empty for the work tree itself. None when the path lies outside
// the work tree or in its ".git" folder.
std::optional<std::string> relative_prefix(std::string_view work_tree, std::string_view path);

// `path` with a backslash before each "*", "?", "[", "]" and "\", so that it matches literally.
std::string escape_pathspec(std::string_view path);

// The pathspec of everything below the folder `prefix` (not empty), its name matched literally.
// libgit2 applies its folder-prefix rule only to patterns without backslashes, so an escaped name
// alone would match nothing below it: "/*" does that instead ("*" crosses "/" in pathspecs). A
// leading "!" or "#" would make the pattern a negation or a comment, so it is escaped too.
std::string folder_pathspec(std::string_view prefix);

}
