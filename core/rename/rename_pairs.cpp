/*
 * Validates and plans a whole list of renames before the first one runs, so an invalid name ends
 * the call with run_batch never reached. The public entry point takes the batch lock and then
 * calls the variant that expects it held.
 */
#include "core/rename/batch.h"

#include "core/rename/batch_lock.h"
#include "core/rename/batch_plan.h"
#include "core/rename/batch_run.h"
#include "core/rename/kept_bytes.h"
#include "core/rename/rename_pairs_locked.h"
#include "core/vfs/vfs.h"

namespace korvel::rename {

Result<std::vector<Renamed>> rename_pairs_locked(std::span<RenamePair const> pairs, BatchMoves const& moves)
{
    std::vector<RenamePair> kept;
    kept.reserve(pairs.size());
    for (auto const& [path, new_name] : pairs) {
        TRY(validate_name(new_name));
        kept.emplace_back(path, keep_unchanged_bytes_of(path, new_name));
    }
    if (kept.empty())
        return std::vector<Renamed> { };

    auto plan = TRY(plan_batch(kept));
    std::vector<Renamed> renamed;
    renamed.reserve(plan.items.size());
    // The result is copied out now, because the plan is moved into run_batch below.
    for (auto const& item : plan.items)
        renamed.push_back({ item.source, item.target });
    TRY(run_batch(std::move(plan), moves));
    return renamed;
}

Result<std::vector<Renamed>> rename_pairs(std::span<RenamePair const> pairs)
{
    auto lock = lock_batches();
    return rename_pairs_locked(pairs, system_moves());
}

}
