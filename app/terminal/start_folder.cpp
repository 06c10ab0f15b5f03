#include "app/terminal/start_folder.h"

#include "core/util/path.h"

#include <cstdlib>

namespace korvel {

std::string terminal_start_folder(std::string const& cwd)
{
    if (is_folder(cwd))
        return cwd;
    // A change of folder that fails would fail the whole start, so HOME is tested here.
    char const* home = std::getenv("HOME");
    if (home && is_folder(home))
        return home;
    return "/";
}

}
