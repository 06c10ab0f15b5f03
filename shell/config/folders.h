#pragma once

#include <string>

namespace korvel::shell {

// $XDG_CACHE_HOME/dev.korvel.files, with ~/.cache when XDG_CACHE_HOME is unset, empty or relative.
// Empty when neither names an absolute folder (no HOME).
std::string application_cache_dir();

// $XDG_DATA_HOME/dev.korvel.files, with ~/.local/share likewise; empty without an absolute folder.
std::string application_data_dir();

}
