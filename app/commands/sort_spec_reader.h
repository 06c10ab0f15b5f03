#pragma once

#include "app/commands/args.h"
#include "core/sort/sort_spec.h"

namespace korvel {

// Reads the "sort" argument of a listing: {"key": ..., "descending": ..., "foldersFirst": ...}
// (other keys ignored) or [key, descending, foldersFirst]. The key is "name", "size",
// "modified" or "kind", letter case counting, or an object holding only that name with null.
Decoded<SortKey> read_sort_key(Json const& value);
Decoded<SortSpec> read_sort_spec(Json const& value);

}
