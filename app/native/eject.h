#pragma once

#include "core/error/result.h"

#include <string>
#include <string_view>

namespace korvel::native {

// The disk's name in messages: the path's last component when it is a plain name, else the path.
std::string disk_name(std::string_view path);

// The user's message for a failed eject, from the tool's output and error text.
std::string eject_failure_message(std::string_view name, std::string_view out, std::string_view err);

// Unmounts the volume mounted at `path` through udisks2 and powers off its drive when that is
// removable.
Result<void> eject_blocking(std::string const& path);

}
