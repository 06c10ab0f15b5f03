/*
 * Deletes an item through remove_tree_at, whose watch stops the walk at the next item once the job
 * is cancelled and counts progress only after a removal succeeded.
 */
#include "core/ops/engine.h"

namespace korvel::ops {

namespace {

class DeleteWatch final : public RemovalWatch {
public:
    explicit DeleteWatch(RunState& state) : m_state(state) { }

    Result<void> before(ItemAt const& item) override
    {
        if (m_state.is_cancelled())
            return Error::cancelled();
        m_state.set_current_item(item.name);
        return { };
    }
    void removed(struct stat const& metadata) override { m_state.add_done(counted_bytes(metadata), 1); }

private:
    RunState& m_state;
};

}

Result<void> delete_item(RunState& state, ItemAt const& item)
{
    DeleteWatch watch(state);
    // Folder modes stay untouched, so a write-protected folder can end the delete.
    return remove_tree_at(item, MakeWritable::No, watch);
}

}
