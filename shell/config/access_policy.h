#pragma once

#include "shell/bridge/access_list.h"

#include <optional>

namespace korvel::shell {

// The program's built-in access list: both windows, "main" and "settings", may call the same shell
// commands from the program's own pages; nothing is denied and nothing carries a scope. Nothing
// when a window pattern fails to compile, which the fixed labels never do.
std::optional<AccessList> program_access_list();

}
