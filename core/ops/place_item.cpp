#include "core/ops/engine.h"
#include "core/ops/refusals.h"

#include "core/entry/entry.h"
#include "core/ops/faults.h"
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

Result<std::string> merge(RunState& state, std::string const& source, std::string const& target, MoveFlag move)
{
    auto opened = TRY(open_item(source));
    auto folder = TRY(open_folder_at(opened.item));
    auto names = TRY(list_names(folder.get(), source));
    for (auto const& name : names) {
        if (state.is_cancelled())
            return Error::cancelled();
        auto child = opened.item.child(name, folder.get());
        auto metadata = stat_at(child);
        if (metadata.is_error()) {
            state.record_error(child.path, metadata.error());
            continue;
        }
        auto placed = place_item(state, child.path, join_path(target, name), metadata.value(), move);
        Result<void> result = placed.is_error() ? Result<void>(placed.release_error()) : Result<void>();
        TRY(state.record_item_result(child.path, std::move(result)));
    }
    state.add_done(0, 1);
    // A source folder that still holds skipped or failed items stays.
    if (move == MoveFlag::Move)
        ::rmdir(source.c_str());
    return target;
}

Result<ConflictAnswer> ask(RunState& state, std::string const& source, std::string const& target)
{
    auto source_entry = TRY(Entry::from_path(source));
    auto target_entry = TRY(Entry::from_path(target));
    state.report(Force::Yes);
    return state.reporter().conflict(source_entry, target_entry);
}

Result<Resolution> resolve(RunState& state, std::string const& source, std::string const& target)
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

// Settles a target that is in the way; `target` may change to a numbered name. Answers whether
// the item goes on to be placed; on Replace the old item stays until the new one is whole.
Result<Settled> settle(RunState& state, std::string const& source, std::string& target, struct stat const& metadata)
{
    auto resolution = TRY(resolve(state, source, target));
    if (state.is_cancelled())
        return Error::cancelled();
    switch (resolution) {
    case Resolution::Replace:
        // Replacing a target that holds the source would throw away what is being placed.
        if (lies_inside(source, target))
            return replace_holds_source(target, source);
        return Settled::Replace;
    case Resolution::Skip: {
        auto measured = measure_path(source);
        state.outcome().skipped += 1;
        state.add_done(measured.bytes, measured.items);
        return Settled::Skipped;
    }
    case Resolution::KeepBoth:
        target = unique_name(target, folder_flag(metadata));
        return Settled::Place;
    case Resolution::Cancel:
        break;
    }
    return Error::cancelled();
}

std::string folder_of(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> note_folder(RunState& state, std::string const& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return { };
    return state.note_part_folder(resolved);
}

// The old item that was at `target`, now at `holder`: to the Trash of its volume when there is
// one, so that undoing the job can bring it back, else removed for good.
void dispose_of_replaced(RunState& state, std::string const& holder, std::string const& target)
{
    auto trashed = recycle::trash_item_as(holder, target);
    if (!trashed.is_error() && trashed.value()) {
        state.outcome().replaced.push_back(std::move(*trashed.value()));
        return;
    }
    if (trashed.is_error()) {
        auto removed = remove_existing(holder);
        if (removed.is_error()) {
            state.record_error(target, told_of(removed.error(), target));
            return;
        }
    }
    state.outcome().replaced_removed.push_back(lossy_utf8(target));
}

// Puts the whole item at `fresh` (a part name, or a move's source on the same volume) under the
// name `target` in one rename. With `old` the target holds the item being replaced, which the
// rename swaps out, so that the name always holds one whole item; that item is disposed of after.
// A failure leaves both where they were; a cross-device rename answers EXDEV for the caller.
Result<void> put_in_place(RunState& state, std::string const& fresh, std::string const& target,
    std::optional<struct stat> const& old, struct stat const& metadata)
{
    if (!old) {
        int renamed = rename_noreplace(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str());
        if (renamed == 0)
            return { };
        if (renamed == EEXIST)
            return Error::already_exists(target);
        return error_from_io(target, renamed);
    }
    int error = faults::exchange_refused() ? EINVAL : rename_exchange(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str());
    if (error == 0) {
        dispose_of_replaced(state, fresh, target);
        return { };
    }
    if (!exchange_unsupported(error))
        return error_from_io(target, error);
    // This file system cannot swap two names (some FUSE and network ones). The old item goes to
    // the Trash first where there is one; else a non-folder still replaces a non-folder in one
    // rename, and only the other cases remove the old item before the new one takes its name.
    auto trashed = recycle::trash_item(target);
    if (!trashed.is_error()) {
        if (trashed.value())
            state.outcome().replaced.push_back(std::move(*trashed.value()));
        else
            state.outcome().replaced_removed.push_back(lossy_utf8(target));
        return put_in_place(state, fresh, target, std::nullopt, metadata);
    }
    if (!S_ISDIR(old->st_mode) && !S_ISDIR(metadata.st_mode)) {
        if (::rename(fresh.c_str(), target.c_str()) != 0)
            return error_from_io(target, errno);
    } else {
        TRY(remove_existing(target));
        TRY(put_in_place(state, fresh, target, std::nullopt, metadata));
    }
    state.outcome().replaced_removed.push_back(lossy_utf8(target));
    return { };
}

bool is_cross_device(Error const& error)
{
    return error.io_error() && error.io_error()->code() == EXDEV;
}

// Copies the source under a part name beside the target and puts it in place once whole; a stop
// or a failure removes the part and leaves any old item as it was. Answers whether it was placed.
Result<bool> copy_into_place(RunState& state, std::string const& source, std::string const& target,
    struct stat const& metadata, MoveFlag move, std::optional<struct stat> const& old)
{
    auto errors_before = state.outcome().errors.size();
    auto folder = folder_of(target);
    TRY(note_folder(state, folder));
    auto part = join_path(folder, make_part_name());
    auto from = TRY(open_item(source));
    auto to = TRY(open_item(part));
    // Messages name the item the user will see, not its part name.
    to.item.path = target;
    ArmedScopeGuard remove_part([&] { (void)remove_existing(part); });
    TRY(copy_item(state, from.item, to.item, metadata));
    bool whole = state.outcome().errors.size() == errors_before;
    // A folder with children that failed still counts as placed, unless it would replace an item:
    // then the old one stays, and the children's errors tell why.
    if (old && !whole)
        return false;
    TRY(put_in_place(state, part, target, old, metadata));
    remove_part.disarm();
    // A source is removed only when every byte of it arrived; otherwise it stays whole.
    if (move == MoveFlag::Move && whole) {
        auto removed = remove_tree_at(from.item);
        if (removed.is_error())
            return told_of(removed.error(), source);
    }
    return true;
}

}

Result<std::optional<std::string>> place_item(RunState& state, std::string const& source,
    std::string target, struct stat const& metadata, MoveFlag move)
{
    if (state.is_cancelled())
        return Error::cancelled();
    TRY(check_no_nul(target));
    std::optional<struct stat> old;
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(metadata.st_mode) && S_ISDIR(existing.st_mode)) {
            auto merged = TRY(merge(state, source, target, move));
            return std::optional<std::string>(std::move(merged));
        }
        auto settled = TRY(settle(state, source, target, metadata));
        if (settled == Settled::Skipped)
            return std::optional<std::string>();
        if (settled == Settled::Replace)
            old = existing;
    }
    if (move == MoveFlag::Move) {
        auto measured = measure_path(source);
        auto renamed = put_in_place(state, source, target, old, metadata);
        if (!renamed.is_error()) {
            state.set_current_item(source);
            state.add_done(measured.bytes, measured.items);
            return std::optional<std::string>(std::move(target));
        }
        // EXDEV: the target is on another file system, so copy and then remove.
        if (!is_cross_device(renamed.error()))
            return renamed.error().is(ErrorKind::AlreadyExists) ? renamed.release_error() : told_of(renamed.error(), source);
    }
    auto placed = TRY(copy_into_place(state, source, target, metadata, move, old));
    if (!placed)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(target));
}

Result<void> remove_existing(std::string_view path)
{
    auto opened = TRY(open_item(path));
    return remove_tree_at(opened.item);
}

bool lies_inside(std::string_view inner, std::string_view outer)
{
    if (path_starts_with(inner, outer))
        return true;
    struct stat outer_metadata;
    if (::lstat(std::string(outer).c_str(), &outer_metadata) != 0)
        return false;
    char resolved[PATH_MAX];
    std::string start(inner);
    struct stat st;
    if (::lstat(start.c_str(), &st) == 0 && st.st_dev == outer_metadata.st_dev && st.st_ino == outer_metadata.st_ino)
        return true;
    auto split = split_plain_path(start);
    if (!split || !::realpath(split->parent.c_str(), resolved))
        return false;
    std::string folder = resolved;
    while (true) {
        if (::lstat(folder.c_str(), &st) == 0 && st.st_dev == outer_metadata.st_dev && st.st_ino == outer_metadata.st_ino)
            return true;
        if (folder == "/")
            return false;
        auto slash = folder.rfind('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

}
