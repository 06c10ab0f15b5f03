#pragma once

#include "core/error/error.h"

#include <string_view>

namespace korvel::ops {

// Replacing `target` would delete `source`, which it is or holds.
Error replace_holds_source(std::string_view target, std::string_view source);

// A moved source that changed after it was read for its copy is no longer the item that was
// copied: it stays, beside the copy.
Error moved_source_changed(std::string_view source);

}
