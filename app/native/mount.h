#pragma once

#include "core/error/result.h"

#include <optional>
#include <string>

namespace korvel::native {

// Mounts a share through GVfs (http and https as WebDAV) and answers the local folder that GIO
// gives for it, or nothing when the share has none.
Result<std::optional<std::string>> mount_url_blocking(std::string const& url);

}
