#pragma once

#include "core/util/fd.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace korvel::ops {

// Visits every item below the open folder `top` (named `path`), depth first and by descriptors,
// never following a link, with a bounded number of descriptors at any depth. `visit` gets each
// item's own metadata, or null where that cannot be read; every folder it meets is entered.
// Folders that cannot be opened or listed are passed over, as is `top` when it cannot be listed.
void walk_below(Fd top, std::string path, std::function<void(struct stat const*)> const& visit);

}
