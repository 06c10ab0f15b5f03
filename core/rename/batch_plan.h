#pragma once

#include "core/error/result.h"
#include "core/rename/batch.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvel::rename {

// One item of a batch: where it is, where it goes, and the item itself (device and inode), which
// is how a later start finds it again after a kill.
struct BatchItem {
    std::string source;
    std::string target;
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
};

// A piece of the batch that is done in one go, in the order the plan lists them.
struct BatchUnit {
    enum class Kind {
        Move,       // One rename onto a free name (or one that an earlier unit freed).
        Ring,       // Items that take each other's names: items[n] goes to the name of items[n + 1],
                    // the last to the name of the first.
        CaseChange, // The target is the item itself under another letter case (a volume that
                    // ignores case): it has to pass through a temporary name.
        Unchanged,  // The new name is the old one.
    };
    Kind kind;
    std::vector<std::size_t> items; // Positions in the batch; one, except for a ring.
};

struct BatchPlan {
    std::vector<BatchItem> items; // In the order of the pairs.
    std::vector<BatchUnit> units;
};

// Orders the renames so that every target is free when its turn comes: an item whose target is
// another item's name waits until that item has moved, and names that go round in a ring are
// taken together. Reads each source and each target once. Fails, before anything is renamed,
// when a pair has no folder, a source cannot be read or a target is held by an item outside the
// batch.
Result<BatchPlan> plan_batch(std::span<RenamePair const> pairs);

}
