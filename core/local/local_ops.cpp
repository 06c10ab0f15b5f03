#include "core/local/local_fs.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/local/own_name.h"
#include "core/local/system.h"
#include "core/util/rename_exchange.h"
#include "core/util/path.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace korvel {

namespace {

bool exists_without_following(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

}

Result<Entry> LocalFs::create_dir_blocking(std::string const& parent, std::string const& name)
{
    TRY(validate_name(name));
    auto path = local_join(parent, name);
    TRY(check_no_nul(path));
    TRY(system::mkdir(path.c_str(), 0777).named(path));
    return Entry::from_path(path);
}

Result<Entry> LocalFs::rename_blocking(std::string const& path, std::string const& new_name)
{
    TRY(validate_name(new_name));
    auto parent = local_parent(path);
    if (!parent)
        return Error::other("The root folder cannot be renamed");
    TRY(check_no_nul(path));
    auto target = local_join(*parent, new_name);
    // The target may be the item itself: its own name, or another letter case of it on a volume
    // that ignores case.
    if (exists_without_following(target) && !is_own_name(path, target))
        return Error::already_exists(target);

    auto renamed = system::rename_no_replace(path.c_str(), target.c_str());
    if (renamed.is_error() && renamed.error_code() == EEXIST) {
        // Taken at the moment of the rename: by the item itself the plain rename is safe; by
        // anything else, which may have appeared since the check, it is refused.
        if (!is_own_name(path, target))
            return Error::already_exists(target);
        renamed = system::rename(path.c_str(), target.c_str());
    }
    TRY(std::move(renamed).named(path));
    return Entry::from_path(target);
}

Result<void> LocalFs::move_to_blocking(std::string const& from, std::string const& to)
{
    TRY(check_no_nul(from));
    TRY(check_no_nul(to));
    if (exists_without_following(to))
        return Error::already_exists(to);
    auto moved = system::rename_no_replace(from.c_str(), to.c_str());
    if (moved.is_error() && moved.error_code() == EEXIST)
        return Error::already_exists(to); // Appeared since the look-up.
    return std::move(moved).named(from);
}

Result<std::optional<std::string>> LocalFs::replace_with_blocking(std::string const& from, std::string const& to)
{
    TRY(check_no_nul(from));
    TRY(check_no_nul(to));
    int code = rename_exchange(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    if (code == 0)
        return std::optional<std::string>(from);
    if (!exchange_unsupported(code))
        return error_from_io(to, code);
    // No swap on this file system. rename(2) puts a file over a file in one step; a folder on
    // either side cannot be renamed over, so only then is the old item removed first.
    auto old_item = read_metadata(to, FollowLinks::No);
    auto new_item = read_metadata(from, FollowLinks::No);
    bool folder_involved = (!old_item.is_error() && old_item.value().type == FileType::Directory)
        || (!new_item.is_error() && new_item.value().type == FileType::Directory);
    if (folder_involved && !old_item.is_error())
        TRY(remove_blocking(to));
    TRY(system::rename(from.c_str(), to.c_str()).named(from));
    return std::optional<std::string>();
}

Result<void> LocalFs::set_modified_blocking(std::string const& path, std::int64_t ms)
{
    auto t = ms > 0 ? ms : 0;
    struct timespec instant { static_cast<time_t>(t / 1000), static_cast<long>((t % 1000) * 1'000'000) };
    TRY(check_no_nul(path));
    // Read-only files and folders cannot be opened for writing; they are reached read-only.
    auto flags = O_NONBLOCK | O_NOCTTY;
    auto opened = system::open_at(AT_FDCWD, path.c_str(), O_WRONLY | flags);
    if (opened.is_error())
        opened = system::open_at(AT_FDCWD, path.c_str(), O_RDONLY | flags);
    auto fd = TRY(std::move(opened).named(path));
    return system::set_times(fd.get(), instant, instant).named(path);
}

}
