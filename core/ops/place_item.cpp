#include "core/ops/engine.h"
#include "core/ops/refusals.h"

#include "core/entry/entry.h"
#include "core/ops/numbered_names.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/rename_noreplace.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

enum class Settled { Place, Skipped };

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

// Settles a target that is in the way; `target` may change to a numbered name.
Result<Settled> settle(RunState& state, std::string const& source, std::string& target, struct stat const& metadata)
{
    auto resolution = TRY(resolve(state, source, target));
    if (state.is_cancelled())
        return Error::cancelled();
    switch (resolution) {
    case Resolution::Replace:
        // Removing a target that holds the source would delete what is being placed.
        if (lies_inside(source, target))
            return replace_holds_source(target, source);
        TRY(remove_existing(target));
        return Settled::Place;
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

Result<void> copy_then_remove(RunState& state, std::string const& source, std::string const& target,
    struct stat const& metadata, MoveFlag move)
{
    auto errors_before = state.outcome().errors.size();
    auto from = TRY(open_item(source));
    auto to = TRY(open_item(target));
    TRY(copy_item(state, from.item, to.item, metadata));
    // A source is removed only when every byte of it arrived; otherwise it stays whole.
    if (move == MoveFlag::Move && state.outcome().errors.size() == errors_before)
        TRY(remove_tree_at(from.item));
    return { };
}

}

Result<std::optional<std::string>> place_item(RunState& state, std::string const& source,
    std::string target, struct stat const& metadata, MoveFlag move)
{
    if (state.is_cancelled())
        return Error::cancelled();
    TRY(check_no_nul(target));
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(metadata.st_mode) && S_ISDIR(existing.st_mode)) {
            auto merged = TRY(merge(state, source, target, move));
            return std::optional<std::string>(std::move(merged));
        }
        auto settled = TRY(settle(state, source, target, metadata));
        if (settled == Settled::Skipped)
            return std::optional<std::string>();
    }
    if (move == MoveFlag::Move) {
        auto measured = measure_path(source);
        int renamed = rename_noreplace(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str());
        if (renamed == 0) {
            state.set_current_item(source);
            state.add_done(measured.bytes, measured.items);
            return std::optional<std::string>(std::move(target));
        }
        if (renamed == EEXIST)
            return Error::already_exists(target);
        // EXDEV: the target is on another file system, so copy and then remove.
        if (renamed != EXDEV)
            return error_from_io(source, renamed);
    }
    TRY(copy_then_remove(state, source, target, metadata, move));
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
