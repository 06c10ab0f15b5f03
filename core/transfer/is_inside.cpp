/*
 * Compares locations and checks names purely as strings, so links and ".." parts inside a location
 * are not resolved.
 */
#include "core/transfer/is_inside.h"

namespace korvel::transfer {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}

bool is_inside(std::string_view candidate, std::string_view folder)
{
    if (candidate == folder)
        return true;
    while (!folder.empty() && is_separator(folder.back()))
        folder.remove_suffix(1);
    // The last test keeps "/ab" out of "/a", while "/a/b" passes because its character at index 2
    // is a separator.
    return candidate.size() > folder.size() && candidate.starts_with(folder) && is_separator(candidate[folder.size()]);
}

bool is_plain_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}
