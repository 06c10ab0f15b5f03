#include "core/rename/batch.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/rename/batch_lock.h"
#include "core/rename/batch_paths.h"
#include "core/rename/rename_pairs_locked.h"
#include "core/util/rename_noreplace.h"
#include "core/util/utf8.h"
#include "core/vfs/vfs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::rename {

namespace {

// One item on its way: from its old path through a temporary name in its folder to its target.
struct Staging {
    std::string source;
    std::string temporary;
    std::string target;
};

// Past this many taken names something is wrong with the folder; stop instead of looping.
constexpr std::uint64_t most_temporary_attempts = 100000;

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

std::string quoted(std::string_view path)
{
    return "\u201C" + lossy_utf8(path) + "\u201D";
}

// Puts the items back after a failure, undoing in the reverse order of the doing: the completed
// ones from their targets to their temporary names, last first, then every one from its
// temporary name to its old path, last first. Going back through the temporary names lets a
// swap (a to b, b to a) be undone, and the reverse order puts a folder back before the items
// that were staged inside it. An item that cannot be put back is named in the answer, with where
// it now is.
Error roll_back(std::span<Staging const> staged, std::size_t completed, Error cause, MoveItem const& move_item)
{
    std::vector<std::string const*> current(staged.size());
    for (std::size_t i = 0; i < staged.size(); ++i)
        current[i] = i < completed ? &staged[i].target : &staged[i].temporary;
    for (std::size_t i = completed; i > 0; --i) {
        if (move_item(staged[i - 1].target, staged[i - 1].temporary) == 0)
            current[i - 1] = &staged[i - 1].temporary;
    }
    std::string stranded;
    for (std::size_t i = staged.size(); i > 0; --i) {
        auto const& staging = staged[i - 1];
        if (move_item(*current[i - 1], staging.source) == 0)
            continue;
        stranded += "; " + quoted(staging.source) + " could not be put back and is now " + quoted(*current[i - 1]);
    }
    if (stranded.empty())
        return cause;
    return Error::other(cause.message() + stranded);
}

std::string temporary_base(std::size_t position)
{
    return ".korvel-rename-" + std::to_string(::getpid()) + "-" + std::to_string(position);
}

// Moves the item to the first free temporary name: the base, then the base with "-1", "-2"…
// A name taken between the look and the move is skipped like one taken before.
Result<std::string> move_to_temporary(std::string const& source, std::string const& folder, std::size_t position,
    MoveItem const& move_item)
{
    auto base = temporary_base(position);
    std::string temporary;
    for (std::uint64_t attempt = 0; attempt < most_temporary_attempts; ++attempt) {
        auto name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        temporary = local_join(folder, name);
        if (exists(temporary))
            continue;
        int error = move_item(source, temporary);
        if (error == 0)
            return temporary;
        if (error != EEXIST)
            return error_from_io(source, error);
    }
    return Error::already_exists(temporary);
}

Result<std::vector<Staging>> stage(std::span<RenamePair const> pairs, MoveItem const& move_item)
{
    std::vector<Staging> staged;
    staged.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto const& [source, new_name] = pairs[i];
        auto folder = item_folder(source);
        if (!folder)
            return roll_back(staged, 0, Error::invalid_name(source), move_item);
        auto temporary = move_to_temporary(source, *folder, i, move_item);
        if (temporary.is_error())
            return roll_back(staged, 0, temporary.release_error(), move_item);
        staged.push_back({ source, temporary.release_value(), local_join(*folder, new_name) });
    }
    return staged;
}

Result<void> move_to_target(Staging const& staging, MoveItem const& move_item)
{
    if (exists(staging.target))
        return Error::already_exists(staging.target);
    int error = move_item(staging.temporary, staging.target);
    // The target appeared after the look: the same refusal as when it was there before.
    if (error == EEXIST)
        return Error::already_exists(staging.target);
    if (error != 0)
        return error_from_io(staging.source, error);
    return { };
}

}

int move_without_replacing(std::string const& from, std::string const& to)
{
    return rename_noreplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

Result<std::vector<Renamed>> rename_pairs_locked(std::span<RenamePair const> pairs, MoveItem const& move_item)
{
    for (auto const& pair : pairs)
        TRY(validate_name(pair.second));
    if (pairs.empty())
        return std::vector<Renamed> { };

    auto staged = TRY(stage(pairs, move_item));
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto moved = move_to_target(staged[i], move_item);
        if (moved.is_error())
            return roll_back(staged, i, moved.release_error(), move_item);
    }

    std::vector<Renamed> renamed;
    renamed.reserve(staged.size());
    for (auto& staging : staged)
        renamed.push_back({ std::move(staging.source), std::move(staging.target) });
    return renamed;
}

Result<std::vector<Renamed>> rename_pairs(std::span<RenamePair const> pairs)
{
    auto lock = lock_batches();
    return rename_pairs_locked(pairs, move_without_replacing);
}

}
