#pragma once

#include "core/entry/entry.h"
#include "core/entry/metadata.h"

#include <string>

namespace korvel {

// Entry::from_metadata for a path the caller no longer needs: a valid UTF-8 path is moved into
// the entry rather than copied, which a listing of many items notices.
Entry entry_from_metadata(std::string path, std::string name, Metadata const& own);

// The entry of an item whose metadata could not be read: kind Other, listed by its name (hidden
// when that begins with "."), its size and dates unknown.
Entry entry_without_metadata(std::string path, std::string name);

}
