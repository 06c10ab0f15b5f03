#pragma once

#include "core/rename/batch.h"

#include <functional>
#include <string>

namespace korvel::rename {

// A rename between two paths; answers 0 or an errno.
using MoveItem = std::function<int(std::string const& from, std::string const& to)>;

// The two renames a batch is made of. Tests put faulty ones in to see the rollback and the
// fallback, or ones that kill the process at a chosen step.
struct BatchMoves {
    MoveItem move;     // Never replaces anything at `to`.
    MoveItem exchange; // Swaps the two names atomically; EINVAL where the file system can't.
};

// The real thing: renameat2 with RENAME_NOREPLACE and with RENAME_EXCHANGE.
BatchMoves system_moves();
int move_without_replacing(std::string const& from, std::string const& to);
int exchange_names(std::string const& a, std::string const& b);

// rename_pairs for a caller that already holds lock_batches(), with every rename going through
// `moves`.
Result<std::vector<Renamed>> rename_pairs_locked(std::span<RenamePair const> pairs, BatchMoves const& moves);

}
