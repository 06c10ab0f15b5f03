#include "core/ops/run.h"

#include "core/ops/engine.h"
#include "core/ops/numbered_names.h"
#include "core/recycle/trash_item.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/utf8.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace korvel::ops {

namespace {

// A folder's device and inode are compared with every folder above the destination, so that a
// second name for the same folder (a bind mount) is caught too.
bool destination_inside(std::string const& real_destination, struct stat const& folder)
{
    std::string current = real_destination;
    struct stat st;
    while (true) {
        if (::lstat(current.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino)
            return true;
        if (current == "/")
            return false;
        auto slash = current.rfind('/');
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
}

Result<std::string> real_path(std::string const& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return error_from_io(path, errno);
    return std::string(resolved);
}

// A file is measured by the one look it needs, inside its open folder, and the look is kept in
// `look`; only a folder is walked.
Measure measure_source(ItemFolders& folders, std::string const& source, std::optional<struct stat>& look)
{
    if (has_nul(source))
        return { 0, 1 };
    auto item = folders.item(source);
    if (item.is_error())
        return { 0, 1 };
    auto st = look_at(item.value());
    if (!st)
        return { 0, 1 };
    if (S_ISDIR(st->st_mode))
        return measure_at(item.value());
    look = st;
    return { counted_bytes(*st), 1 };
}

bool same_folder(int a, int b)
{
    struct stat first;
    struct stat second;
    if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Result<void> check_not_into_itself(std::string const& source, std::string const& destination, std::string_view verb)
{
    auto real_source = TRY(real_path(source));
    auto real_destination = TRY(real_path(destination));
    struct stat folder;
    if (::stat(real_source.c_str(), &folder) != 0)
        return error_from_io(source, errno);
    if (path_starts_with(real_destination, real_source) || destination_inside(real_destination, folder))
        return Error::into_itself(verb, source);
    return { };
}

Result<void> place_source(RunState& state, ItemFolders& sources, std::string const& source,
    std::optional<struct stat> const& look, int destination_folder, std::string const& destination, MoveFlag move)
{
    TRY(check_no_nul(source));
    auto components = path_components(source);
    if (components.parts.empty() || components.parts.back() == "..")
        return Error::invalid_name(lossy_utf8(source));
    auto name = std::string(components.parts.back());
    auto item = TRY(sources.item(source));
    // A file to copy is looked at once, when measured: its copy opens it and checks that it is
    // still that file, and takes its size and times from the open file.
    auto metadata = move == MoveFlag::Copy && look && S_ISREG(look->st_mode) ? *look : TRY(stat_at(item));
    if (S_ISDIR(metadata.st_mode))
        TRY(check_not_into_itself(source, destination, move == MoveFlag::Move ? "move" : "copy"));
    ItemAt target { destination_folder, name, join_path(destination, name) };
    // The source's own metadata is at hand: one look at the target tells whether they are one.
    auto existing = look_at(target);
    bool is_source = existing && existing->st_dev == metadata.st_dev && existing->st_ino == metadata.st_ino;
    // Moved into its own folder the source is already in place. In another folder a file under
    // the source's name is a second name of it (a hard link), in the way of a move like any other
    // item, since rename(2) would leave both names and succeed. A folder has no hard links.
    if (is_source && move == MoveFlag::Move && (S_ISDIR(metadata.st_mode) || same_folder(item.folder, destination_folder))) {
        auto measured = measure_at(item);
        state.add_done(measured.bytes, measured.items);
        return { };
    }
    if (is_source && move == MoveFlag::Copy) {
        target = target.sibling(unique_name_in(destination_folder, name, S_ISDIR(metadata.st_mode) ? ItemIsFolder::Yes : ItemIsFolder::No));
        existing = look_at(target);
    }
    auto placed = TRY(place_item(state, item, std::move(target), metadata, move, existing));
    if (placed) {
        state.outcome().placed.push_back(Placed { lossy_utf8(source), lossy_utf8(*placed) });
        state.outcome().created.push_back(lossy_utf8(*placed));
    }
    return { };
}

Result<void> copy_or_move(RunState& state, JobSpec const& spec, ItemFolders& sources,
    std::vector<std::optional<struct stat>> const& looks)
{
    if (!spec.destination)
        return Error::other("No destination folder was given");
    auto const& destination = *spec.destination;
    TRY(check_no_nul(destination));
    struct stat st;
    if (::stat(destination.c_str(), &st) != 0)
        return error_from_io(destination, errno);
    if (!S_ISDIR(st.st_mode))
        return Error::not_a_directory(destination);
    // Opened once: every item goes into this very folder, even if its name is taken over meanwhile.
    Fd folder(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return error_from_io(destination, errno);
    auto move = spec.kind == JobKind::Move ? MoveFlag::Move : MoveFlag::Copy;
    // A copy writes part names into the destination; when they cannot be recorded for the next
    // start to clear after a kill, the job is refused before it writes anything.
    if (move == MoveFlag::Copy)
        TRY(state.note_part_folder(TRY(real_path(destination))));
    state.outcome().placed.reserve(spec.sources.size());
    state.outcome().created.reserve(spec.sources.size());
    for (std::size_t i = 0; i < spec.sources.size(); ++i) {
        if (state.is_cancelled())
            return Error::cancelled();
        auto const& source = spec.sources[i];
        TRY(state.record_item_result(source, place_source(state, sources, source, looks[i], folder.get(), destination, move)));
    }
    return { };
}

// Delete and trash act on the very item named, so only an absolute path ending in a plain name
// is taken.
Result<void> check_removable(std::string const& path)
{
    TRY(check_no_nul(path));
    if (!split_plain_path(path))
        return Error::invalid_name(lossy_utf8(path));
    return { };
}

Result<void> delete_source(RunState& state, ItemFolders& sources, std::string const& source)
{
    TRY(check_removable(source));
    return delete_item(state, TRY(sources.item(source)));
}

Result<void> delete_all(RunState& state, JobSpec const& spec)
{
    ItemFolders sources;
    for (auto const& source : spec.sources) {
        if (state.is_cancelled())
            return Error::cancelled();
        TRY(state.record_item_result(source, delete_source(state, sources, source)));
    }
    return { };
}

Result<void> trash_all(RunState& state, JobSpec const& spec)
{
    for (auto const& source : spec.sources) {
        if (state.is_cancelled())
            return Error::cancelled();
        state.set_current_item(source);
        auto checked = check_removable(source);
        if (checked.is_error()) {
            state.record_error(source, checked.error());
            continue;
        }
        // No helper can move what the user may not: a refusal is this item's error.
        auto trashed = recycle::trash_item(source);
        if (trashed.is_error()) {
            state.record_error(source, trashed.error());
            continue;
        }
        state.record_trashed(trashed.release_value());
    }
    return { };
}

}

Result<Outcome> run(JobSpec const& spec, std::atomic<bool> const& cancel, Reporter& reporter)
{
    RunState state(spec.conflict, cancel, reporter);
    auto& progress = state.progress();
    ItemFolders folders;
    std::vector<std::optional<struct stat>> looks(spec.sources.size());
    for (std::size_t i = 0; i < spec.sources.size(); ++i) {
        if (state.is_cancelled())
            return Error::cancelled();
        auto measured = measure_source(folders, spec.sources[i], looks[i]);
        progress.total_bytes += measured.bytes;
        progress.total_items += measured.items;
    }
    if (spec.kind == JobKind::Trash)
        progress.total_items = spec.sources.size();
    state.report(Force::Yes);

    switch (spec.kind) {
    case JobKind::Copy:
    case JobKind::Move:
        TRY(copy_or_move(state, spec, folders, looks));
        break;
    case JobKind::Trash:
        TRY(trash_all(state, spec));
        break;
    case JobKind::Delete:
        TRY(delete_all(state, spec));
        break;
    }

    state.clear_current_item();
    state.report(Force::Yes);
    auto outcome = std::move(state.outcome());
    outcome.done_items = progress.done_items;
    return outcome;
}

}
