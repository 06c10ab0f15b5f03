#pragma once

#include <string>

namespace korvel {

// Where a terminal starts, for the panel's shells and for the terminal program alike: `cwd` when
// it names a folder (links followed); else HOME when it names one; else "/".
std::string terminal_start_folder(std::string const& cwd);

}
