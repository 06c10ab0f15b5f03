#pragma once

#include "core/entry/entry.h"
#include "core/entry/metadata.h"

#include <string>

namespace korvel {

// Entry::from_metadata for a path the caller no longer needs: a valid UTF-8 path is moved into
// the entry rather than copied, which a listing of many items notices.
Entry entry_from_metadata(std::string path, std::string name, Metadata const& own);

// The same for an item whose link, if it is one, the caller has followed itself: `target` is where
// it leads, or null for a link whose target is missing or not known (it lists as a broken link).
Entry entry_from_metadata(std::string path, std::string name, Metadata const& own, Metadata const* target);

// The entry of an item whose metadata could not be read: kind Other, listed by its name (hidden
// when that begins with "."), its size and dates unknown.
Entry entry_without_metadata(std::string path, std::string name);

}
