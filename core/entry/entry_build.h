#pragma once

#include "core/entry/entry.h"
#include "core/entry/metadata.h"

#include <string>

namespace korvel {

// Entry::from_metadata for a path the caller no longer needs: a valid UTF-8 path is moved into
// the entry rather than copied, which a listing of many items notices.
Entry entry_from_metadata(std::string path, std::string name, Metadata const& own);

}
