#pragma once

#include "core/rename/batch.h"

#include <functional>
#include <string>

namespace korvel::rename {

// Renames `from` to `to` without replacing anything; answers 0 or an errno. Tests put a faulty
// one in to see the rollback.
using MoveItem = std::function<int(std::string const& from, std::string const& to)>;

// rename_pairs for a caller that already holds lock_batches(), with every rename going through
// `move_item`.
Result<std::vector<Renamed>> rename_pairs_locked(std::span<RenamePair const> pairs, MoveItem const& move_item);

// The mover of the real thing: renameat2 with RENAME_NOREPLACE.
int move_without_replacing(std::string const& from, std::string const& to);

}
