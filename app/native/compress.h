#pragma once

#include "core/error/result.h"

#include <string>
#include <vector>

namespace korvel::native {

// The archive's path for items of one folder: "name.zip" for one item, "Archive.zip" for
// several, numbered when taken. Fails with the user's message when the items cannot go together.
Result<std::string> archive_path_for(std::vector<std::string> const& paths);

// Writes a ZIP archive of the items next to them and answers its path. The archive is written
// under a temporary name and moved into place without replacing anything, so a failure leaves
// nothing behind.
Result<std::string> compress_blocking(std::vector<std::string> const& paths);

}
