#include "core/rename/batch.h"

#include "core/rename/batch_lock.h"
#include "core/rename/rename_pairs_locked.h"

namespace korvel::rename {

Result<std::vector<Renamed>> rename_apply(std::span<std::string const> paths, RenameRule const& rule)
{
    // The preview and the renames see the same disk: no other batch of ours runs in between.
    auto lock = lock_batches();
    auto rows = TRY(rename_preview(paths, rule));
    std::vector<RenamePair> pairs;
    for (auto& row : rows) {
        if (row.problem)
            return Error::other("Can\u2019t rename \u201C" + row.name + "\u201D: " + *row.problem);
        if (row.new_name != row.name)
            pairs.emplace_back(std::move(row.path), std::move(row.new_name));
    }
    return rename_pairs_locked(pairs, system_moves());
}

}
