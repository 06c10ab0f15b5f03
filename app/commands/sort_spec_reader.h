#pragma once

#include "app/commands/args.h"
#include "core/sort/sort_entries.h"

namespace korvel {

// Reads the "sort" argument of a listing: {"key": ..., "descending": ..., "foldersFirst": ...}
// (other keys ignored) or [key, descending, foldersFirst]. The key is "name", "size",
// "modified" or "kind", letter case counting, or an object holding only that name with null.
Decoded<SortKey> sort_key_from_json(Json const& value);
Decoded<SortSpec> sort_spec_from_json(Json const& value);

}
