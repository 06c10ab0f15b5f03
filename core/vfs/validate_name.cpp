/*
 * Judges a name by its text alone, without asking a file system.
 */
#include "core/vfs/vfs.h"

#include "core/util/white_space.h"

namespace korvel {

Result<void> validate_name(std::string_view name)
{
    // Trimming only detects blank names: " a " trims to "a" and passes.
    bool refused = name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos || trim_white_space(name).empty();
    if (refused)
        return Error::invalid_name(name);
    return { };
}

}
