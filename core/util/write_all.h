#pragma once

#include <string_view>

namespace korvel {

// Writes every byte, again after EINTR and after a short write. Answers 0, or the errno of the
// failure (ENOSPC for a write that takes nothing, which would otherwise loop for good).
int write_all(int fd, std::string_view bytes);

}
