/*
 * Keeps two folder stacks and a list of levels in step while a visitor decides what happens to
 * each pair of items. All three grow when the visitor answers folders to enter and shrink after a
 * folder's last name. The top folder is the exception: its level is popped, but its descriptors
 * stay on the stacks until the function returns.
 */
#include "core/ops/twin_walk.h"

namespace korvel::ops {

Result<void> walk_twins(RunState& state, FolderPair top, ItemAt const& source, ItemAt const& target,
    struct stat const& metadata, TwinVisitor& visitor)
{
    FolderStack from(std::move(top.from), source.path());
    FolderStack to(std::move(top.to), target.path());
    struct Level {
        std::vector<std::string> names;
        std::size_t next;
        struct stat metadata;
    };
    std::vector<Level> levels;
    levels.push_back(Level { std::move(top.names), 0, metadata });
    while (true) {
        // Taken anew each round, because the push_back below may move the levels and leave an
        // older reference dangling.
        auto& level = levels.back();
        if (level.next == level.names.size()) {
            visitor.leave(from, to, level.metadata);
            levels.pop_back();
            if (levels.empty())
                break;
            // Copied before the pops, after which the current folder is the one above.
            std::string name(from.name());
            TRY(from.pop());
            TRY(to.pop());
            visitor.left(from.folder(), name);
            continue;
        }
        auto name = std::move(level.names[level.next++]);
        if (state.is_cancelled())
            return Error::cancelled();
        auto child = from.item(name);
        auto child_metadata = stat_at(child);
        if (child_metadata.is_error()) {
            state.record_error(child.path(), child_metadata.error());
            continue;
        }
        auto entered = visitor.visit(child, to.item(name), child_metadata.value());
        if (entered.is_error()) {
            TRY(state.record_item_result(child, entered.release_error()));
            continue;
        }
        if (!entered.value())
            continue;
        from.push(std::move(entered.value()->from), name);
        to.push(std::move(entered.value()->to), name);
        levels.push_back(Level { std::move(entered.value()->names), 0, child_metadata.value() });
    }
    visitor.left(source.folder, source.name);
    return { };
}

}
