#pragma once

#include "app/native/mount_questions.h"
#include "core/error/result.h"

#include <optional>
#include <string>

namespace korvel::native {

// Mounts a share through GVfs (http and https as WebDAV) and answers the local folder that GIO
// gives for it, or nothing when the share has none. The server's questions go to `asking`, and
// the calling thread waits for the user: call it on the blocking pool. A cancelled question
// fails with Cancelled; any other failure names GIO's reason.
Result<std::optional<std::string>> mount_url_blocking(std::string const& url, MountAsking asking);

}
