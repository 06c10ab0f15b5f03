#pragma once

#include "core/error/result.h"
#include "core/ops/folder_stack.h"
#include "core/ops/run_state.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvel::ops {

// A pair of folders to walk side by side: a source open and listed, and its target open.
struct FolderPair {
    Fd from;
    Fd to;
    std::vector<std::string> names;
};

// What a walk of a source tree and a target tree side by side does with each item.
class TwinVisitor {
public:
    virtual ~TwinVisitor() = default;
    // Deals with one child whose own metadata could be read, or answers the folders to enter.
    virtual Result<std::optional<FolderPair>> visit(ItemAt const& source, ItemAt const& target, struct stat const& metadata) = 0;
    // After a folder's last child, with both folders still open as the stacks' current ones.
    virtual void leave(FolderStack const& from, FolderStack const& to, struct stat const& metadata) = 0;
    // Once the walk is back in the folder that holds the one it left, the source's `name` there.
    virtual void left(int source_folder, std::string const& name) = 0;
};

// Walks the pair `top` (the source `source` with `metadata`, its target `target`) with an explicit
// stack, so any depth fits. Before each child it checks the cancel flag; a child whose metadata
// cannot be read, or whose visit fails, is recorded under its path and the walk goes on.
// Cancellation, and a folder above that cannot be reopened as it was, end it.
Result<void> walk_twins(RunState& state, FolderPair top, ItemAt const& source, ItemAt const& target,
    struct stat const& metadata, TwinVisitor& visitor);

}
