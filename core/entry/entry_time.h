#pragma once

#include "core/entry/metadata.h"

#include <cstdint>
#include <optional>

namespace korvel {

// Milliseconds since the epoch, rounded toward zero (half a millisecond before the epoch is 0).
// None when the nanoseconds are out of range or the value does not fit in 64 bits.
std::optional<std::int64_t> milliseconds_since_epoch(FileTime time);

}
