/*
 * Works out the per-user cache and data folders from the environment anew on each call: the XDG
 * variable first, then a fixed folder under HOME, then an empty string. No folder is created here.
 */
#include "shell/config/folders.h"

#include <cstdlib>

namespace korvel::shell {

namespace {

char const* const application_folder = "dev.korvel.files";

// The null test comes first because getenv gives null for an unset variable; an empty value fails
// on its terminator.
bool is_absolute(char const* value)
{
    return value && value[0] == '/';
}

}

std::string application_cache_dir()
{
    // Relative values are invalid for XDG base folders and are ignored.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); is_absolute(cache))
        return std::string(cache) + "/" + application_folder;
    if (char const* home = std::getenv("HOME"); is_absolute(home))
        return std::string(home) + "/.cache/" + application_folder;
    return {};
}

std::string application_data_dir()
{
    if (char const* data = std::getenv("XDG_DATA_HOME"); is_absolute(data))
        return std::string(data) + "/" + application_folder;
    if (char const* home = std::getenv("HOME"); is_absolute(home))
        return std::string(home) + "/.local/share/" + application_folder;
    return {};
}

}
