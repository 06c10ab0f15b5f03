#include "core/ops/engine.h"
#include "core/ops/refusals.h"

#include "core/entry/entry.h"
#include "core/entry/metadata.h"
#include "core/ops/faults.h"
#include "core/ops/twin_walk.h"
#include "core/ops/numbered_names.h"
#include "core/recycle/trash_item.h"
#include "core/util/part_name.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/rename_exchange.h"
#include "core/util/rename_noreplace.h"
#include "core/util/scope_guard.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

enum class Settled { Place, Replace, Skipped };

ItemIsFolder folder_flag(struct stat const& metadata)
{
    return S_ISDIR(metadata.st_mode) ? ItemIsFolder::Yes : ItemIsFolder::No;
}

Result<Entry> entry_at(ItemAt const& item)
{
    auto own = TRY(read_metadata_at(item.folder, item.name.c_str(), FollowLinks::No).named(item.path()));
    return Entry::from_metadata(item.path(), lossy_utf8(item.name), own);
}

Result<ConflictAnswer> ask(RunState& state, ItemAt const& source, ItemAt const& target)
{
    auto source_entry = TRY(entry_at(source));
    auto target_entry = TRY(entry_at(target));
    state.report(Force::Yes);
    return state.reporter().conflict(source_entry, target_entry);
}

Result<Resolution> resolve(RunState& state, ItemAt const& source, ItemAt const& target)
{
    switch (state.policy()) {
    case ConflictPolicy::Replace:
        return Resolution::Replace;
    case ConflictPolicy::Skip:
        return Resolution::Skip;
    case ConflictPolicy::KeepBoth:
        return Resolution::KeepBoth;
    case ConflictPolicy::Ask:
        break;
    }
    auto answer = TRY(ask(state, source, target));
    if (answer.apply_to_all)
        state.set_policy(policy_of(answer.resolution));
    return answer.resolution;
}

// True when the target (with its own metadata) is the source or a folder above it, by device and
// inode of every folder above the source, so a second name (a bind mount) is caught too.
bool holds(struct stat const& target_metadata, ItemAt const& source)
{
    auto same = [&](struct stat const& st) { return st.st_dev == target_metadata.st_dev && st.st_ino == target_metadata.st_ino; };
    if (auto own = look_at(source); own && same(*own))
        return true;
    if (!S_ISDIR(target_metadata.st_mode))
        return false;
    // Up from the source's folder by "..", whatever its depth: two descriptors at a time.
    Fd folder(::dup(source.folder));
    while (folder) {
        struct stat st;
        if (::fstat(folder.get(), &st) != 0)
            return false;
        if (same(st))
            return true;
        Fd above(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above_metadata;
        if (!above || ::fstat(above.get(), &above_metadata) != 0)
            return false;
        // The root is its own parent.
        if (above_metadata.st_dev == st.st_dev && above_metadata.st_ino == st.st_ino)
            return false;
        folder = std::move(above);
    }
    return false;
}

// Settles a target that is in the way; `target` may change to a numbered name. Answers whether
// the item goes on to be placed; on Replace the old item stays until the new one is whole.
Result<Settled> settle(RunState& state, ItemAt const& source, ItemAt& target, struct stat const& metadata,
    struct stat const& existing)
{
    auto resolution = TRY(resolve(state, source, target));
    if (state.is_cancelled())
        return Error::cancelled();
    switch (resolution) {
    case Resolution::Replace:
        // Replacing a target that holds the source would throw away what is being placed.
        if (holds(existing, source))
            return replace_holds_source(target.path(), source.path());
        return Settled::Replace;
    case Resolution::Skip: {
        auto measured = measure_at(source);
        state.outcome().skipped += 1;
        state.add_done(measured.bytes, measured.items);
        return Settled::Skipped;
    }
    case Resolution::KeepBoth:
        target = target.sibling(unique_name_in(target.folder, target.name, folder_flag(metadata)));
        return Settled::Place;
    case Resolution::Cancel:
        break;
    }
    return Error::cancelled();
}

// Records the folder a part name is made in, by what its descriptor really is; without /proc,
// by the path the target was named by.
Result<void> note_folder(RunState& state, ItemAt const& target)
{
    auto link = "/proc/self/fd/" + std::to_string(target.folder);
    char resolved[PATH_MAX];
    auto length = ::readlink(link.c_str(), resolved, sizeof resolved);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof resolved && resolved[0] == '/')
        return state.note_part_folder(std::string(resolved, static_cast<std::size_t>(length)));
    auto path = target.path();
    auto slash = path.rfind('/');
    if (slash != std::string::npos && ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), resolved))
        return state.note_part_folder(resolved);
    return { };
}

// The old item that was at `target`, now under the name `holder`: to the Trash of its volume when
// there is one, so that undoing the job can bring it back, else removed for good (it sits under a
// name the user never sees, so its read-only folders are no reason to keep it).
void dispose_of_replaced(RunState& state, ItemAt const& holder, std::string const& target)
{
    auto trashed = recycle::trash_item_as(holder.path(), target);
    if (!trashed.is_error() && trashed.value()) {
        state.outcome().replaced.push_back(std::move(*trashed.value()));
        return;
    }
    if (trashed.is_error()) {
        auto removed = remove_tree_at(holder, MakeWritable::Yes);
        if (removed.is_error()) {
            state.record_error(target, told_of(removed.error(), target));
            return;
        }
    }
    state.outcome().replaced_removed.push_back(lossy_utf8(target));
}

// Puts the whole item at `fresh` (a part name, or a move's source on the same volume) under the
// name of `target` in one rename. With `old` the target holds the item being replaced, which the
// rename swaps out, so that the name always holds one whole item; that item is disposed of after.
// A failure leaves both where they were; a cross-device rename answers EXDEV for the caller.
Result<void> put_in_place(RunState& state, ItemAt const& fresh, ItemAt const& target,
    std::optional<struct stat> const& old, struct stat const& metadata)
{
    if (!old) {
        int renamed = rename_noreplace(fresh.folder, fresh.name.c_str(), target.folder, target.name.c_str());
        if (renamed == 0)
            return { };
        if (renamed == EEXIST)
            return Error::already_exists(target.path());
        return error_from_io(target.path(), renamed);
    }
    int error = faults::exchange_refused() ? EINVAL : rename_exchange(fresh.folder, fresh.name.c_str(), target.folder, target.name.c_str());
    if (error == 0) {
        dispose_of_replaced(state, fresh, target.path());
        return { };
    }
    if (!exchange_unsupported(error))
        return error_from_io(target.path(), error);
    // This file system cannot swap two names (some FUSE and network ones). The old item goes to
    // the Trash first where there is one; else a non-folder still replaces a non-folder in one
    // rename, and only the other cases remove the old item before the new one takes its name.
    auto trashed = recycle::trash_item(target.path());
    if (!trashed.is_error()) {
        if (trashed.value())
            state.outcome().replaced.push_back(std::move(*trashed.value()));
        else
            state.outcome().replaced_removed.push_back(lossy_utf8(target.path()));
        return put_in_place(state, fresh, target, std::nullopt, metadata);
    }
    if (!S_ISDIR(old->st_mode) && !S_ISDIR(metadata.st_mode)) {
        if (::renameat(fresh.folder, fresh.name.c_str(), target.folder, target.name.c_str()) != 0)
            return error_from_io(target.path(), errno);
    } else {
        TRY(remove_tree_at(target));
        TRY(put_in_place(state, fresh, target, std::nullopt, metadata));
    }
    state.outcome().replaced_removed.push_back(lossy_utf8(target.path()));
    return { };
}

bool is_cross_device(Error const& error)
{
    return error.io_error() && error.io_error()->code() == EXDEV;
}

// Whether the source is still the item that was read for its copy: a change of its data or its
// metadata moves the change time on.
bool is_as_read(ItemAt const& source, struct stat const& metadata)
{
    auto now = look_at(source);
    return now && now->st_dev == metadata.st_dev && now->st_ino == metadata.st_ino
        && now->st_ctim.tv_sec == metadata.st_ctim.tv_sec && now->st_ctim.tv_nsec == metadata.st_ctim.tv_nsec;
}

Result<void> remove_moved_source(ItemAt const& source, struct stat const& metadata)
{
    if (!is_as_read(source, metadata))
        return moved_source_changed(source.path());
    auto removed = remove_tree_at(source);
    if (removed.is_error())
        return told_of(removed.error(), source.path());
    return { };
}

// Copies the source under a part name beside the target and puts it in place once whole; a stop
// or a failure removes the part and leaves any old item as it was. Answers whether it was placed.
Result<bool> copy_into_place(RunState& state, ItemAt const& source, ItemAt const& target,
    struct stat const& metadata, MoveFlag move, std::optional<struct stat> const& old)
{
    // A file for a free name needs no part name: it is linked in once whole.
    if (!old && S_ISREG(metadata.st_mode)) {
        state.set_current_item(source.name);
        if (TRY(copy_file_unnamed(state, source, target, metadata))) {
            if (move == MoveFlag::Move)
                TRY(remove_moved_source(source, metadata));
            return true;
        }
    }
    auto errors_before = state.outcome().errors.size();
    TRY(note_folder(state, target));
    auto part = target.sibling(make_part_name());
    // Messages name the item the user will see, not its part name.
    ItemAt const shown { part.folder, part.name, target.path() };
    // The part is this job's own: its read-only folders do not keep it.
    ArmedScopeGuard remove_part([&] { (void)remove_tree_at(part, MakeWritable::Yes); });
    TRY(copy_item(state, source, shown, metadata));
    bool whole = state.outcome().errors.size() == errors_before;
    // A folder with children that failed still counts as placed, unless it would replace an item:
    // then the old one stays, and the children's errors tell why.
    if (old && !whole)
        return false;
    TRY(put_in_place(state, part, target, old, metadata));
    remove_part.disarm();
    // A source is removed only when every byte of it arrived; otherwise it stays whole.
    if (move == MoveFlag::Move && whole)
        TRY(remove_moved_source(source, metadata));
    return true;
}

// Places an item whose target is free or in the way (not two folders to merge).
// Answers the final target, which KeepBoth may have numbered, or none when the item was skipped.
Result<std::optional<ItemAt>> place_one(RunState& state, ItemAt const& source, ItemAt target,
    struct stat const& metadata, MoveFlag move, std::optional<struct stat> const& existing)
{
    std::optional<struct stat> old;
    if (existing) {
        auto settled = TRY(settle(state, source, target, metadata, *existing));
        if (settled == Settled::Skipped)
            return std::optional<ItemAt>();
        if (settled == Settled::Replace)
            old = existing;
    }
    if (move == MoveFlag::Move) {
        auto measured = measure_at(source);
        auto renamed = put_in_place(state, source, target, old, metadata);
        if (!renamed.is_error()) {
            state.set_current_item(source.name);
            state.add_done(measured.bytes, measured.items);
            return std::optional<ItemAt>(std::move(target));
        }
        // EXDEV: the target is on another file system, so copy and then remove.
        if (!is_cross_device(renamed.error()))
            return renamed.error().is(ErrorKind::AlreadyExists) ? renamed.release_error() : told_of(renamed.error(), source.path());
    }
    auto placed = TRY(copy_into_place(state, source, target, metadata, move, old));
    if (!placed)
        return std::optional<ItemAt>();
    return std::optional<ItemAt>(std::move(target));
}

bool both_folders(struct stat const& source, std::optional<struct stat> const& target)
{
    return target && S_ISDIR(source.st_mode) && S_ISDIR(target->st_mode);
}

class MergeVisitor final : public TwinVisitor {
public:
    MergeVisitor(RunState& state, MoveFlag move) : m_state(state), m_move(move) { }

    Result<std::optional<FolderPair>> visit(ItemAt const& source, ItemAt const& target, struct stat const& metadata) override
    {
        auto existing = look_at(target);
        if (!both_folders(metadata, existing)) {
            TRY(place_one(m_state, source, target, metadata, m_move, existing));
            return std::optional<FolderPair>();
        }
        auto from = TRY(open_and_list(source));
        // O_NOFOLLOW: a link swapped in for the folder is this item's error, never followed.
        auto to = TRY(open_place_at(target));
        return std::optional<FolderPair>(FolderPair { std::move(from.fd), std::move(to), std::move(from.names) });
    }
    void leave(FolderStack const&, FolderStack const&, struct stat const&) override { m_state.add_done(0, 1); }
    void left(int source_folder, std::string const& name) override
    {
        // A source folder that still holds skipped or failed items stays.
        if (m_move == MoveFlag::Move)
            ::unlinkat(source_folder, name.c_str(), AT_REMOVEDIR);
    }

private:
    RunState& m_state;
    MoveFlag m_move;
};

// Merges the source folder into the target folder, at any depth; only items on both sides raise
// conflicts. A child's failure is recorded under its path.
Result<void> merge(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata, MoveFlag move)
{
    auto from = TRY(open_and_list(source));
    auto to = TRY(open_place_at(target));
    MergeVisitor visitor(state, move);
    return walk_twins(state, FolderPair { std::move(from.fd), std::move(to), std::move(from.names) }, source, target, metadata, visitor);
}

}

Result<std::optional<std::string>> place_item(RunState& state, ItemAt const& source, ItemAt target,
    struct stat const& metadata, MoveFlag move, std::optional<struct stat> const& existing)
{
    if (state.is_cancelled())
        return Error::cancelled();
    TRY(check_no_nul(target.path()));
    if (both_folders(metadata, existing)) {
        TRY(merge(state, source, target, metadata, move));
        return std::optional<std::string>(target.path());
    }
    auto placed = TRY(place_one(state, source, std::move(target), metadata, move, existing));
    if (!placed)
        return std::optional<std::string>();
    return std::optional<std::string>(placed->path());
}

}
