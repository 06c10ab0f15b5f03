#include "core/rename/journal_recovery.h"

#include "core/entry/metadata.h"
#include "core/rename/batch_lock.h"
#include "core/rename/journal_format.h"
#include "core/rename/rename_journal.h"
#include "core/rename/rename_pairs_locked.h"
#include "core/util/owned_records.h"

#include <limits>

namespace korvel::rename {

namespace {

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

// Where the file system cannot swap names, the first item went to the temporary name and the
// others followed one by one, the last first, each onto the name the one before had freed; the
// first then takes its target. Going on from wherever the run stopped: every rename below is
// refused (nothing replaced) unless its turn has come.
void finish_through_temporary(JournalRing const& ring)
{
    auto const& items = ring.items;
    for (auto i = items.size() - 1; i > 0; --i)
        (void)move_without_replacing(items[i].source, items[i].target);
    if (move_without_replacing(ring.temporary, items[0].target) != 0)
        (void)move_without_replacing(ring.temporary, items[0].source);
}

// Swapped ring: every name of the ring still holds one of its items, in some order. Each is
// found by its inode; a ring found all at its old or all at its new names is left alone.
void finish_by_exchanges(JournalRing const& ring)
{
    auto const& items = ring.items;
    auto count = items.size();
    if (count < 2)
        return;
    constexpr auto nobody = static_cast<std::size_t>(-1);
    std::vector<std::size_t> holder(count, nobody); // Which item holds the old name of items[n].
    std::vector<std::size_t> where(count, nobody);  // Which old name items[n] is under.
    for (std::size_t name = 0; name < count; ++name) {
        auto metadata = read_metadata(items[name].source, FollowLinks::No);
        if (metadata.is_error())
            continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].device == metadata.value().device && items[i].inode == metadata.value().inode) {
                holder[name] = i;
                where[i] = name;
                break;
            }
        }
    }
    bool all_old = true;
    bool all_new = true;
    for (std::size_t i = 0; i < count; ++i) {
        all_old = all_old && where[i] == i;
        all_new = all_new && where[i] == (i + 1) % count;
    }
    if (all_old || all_new)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        auto goal = (i + 1) % count;
        if (where[i] == nobody || where[i] == goal)
            continue;
        auto other = holder[goal];
        auto const& from = items[where[i]].source;
        auto const& to = items[goal].source;
        if (other == nobody) {
            if (move_without_replacing(from, to) != 0)
                return;
            holder[where[i]] = nobody;
        } else {
            if (exchange_names(from, to) != 0)
                return;
            holder[where[i]] = other;
            where[other] = where[i];
        }
        holder[goal] = i;
        where[i] = goal;
    }
}

}

int recover_rename_journals()
{
    auto lock = lock_batches();
    int handled = 0;
    rename_journals().clear_ended(std::numeric_limits<std::size_t>::max(), [&handled](RecordOwner const&, std::string const& text) {
        if (auto rings = parse_journal(text)) {
            for (auto const& ring : *rings) {
                if (exists(ring.temporary))
                    finish_through_temporary(ring);
                else
                    finish_by_exchanges(ring);
            }
        }
        ++handled;
        return RecordFolder::Keep::No;
    });
    return handled;
}

}
