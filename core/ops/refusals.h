#pragma once

#include "core/error/error.h"

#include <string_view>

namespace korvel::ops {

// Replacing `target` would delete `source`, which it is or holds.
Error replace_holds_source(std::string_view target, std::string_view source);

}
