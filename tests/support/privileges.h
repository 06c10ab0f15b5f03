#pragma once

#include <functional>

namespace korvel::test {

// Runs `body` on a thread of its own whose capabilities to pass over file permissions are
// dropped, so that a test running as root meets permission checks like any user. Capabilities
// belong to one thread, so the rest of the process keeps them.
void run_with_file_permissions(std::function<void()> body);

}
