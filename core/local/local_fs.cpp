/*
 * Gives the file system interface its asynchronous form. A member passes its arguments by value to
 * a coroutine, which runs the matching blocking body on the pool and answers with that body's
 * result or error. Opening files is handed to the reader and writer functions instead, and the
 * parent, segments and join calls work on text alone, answering directly without the pool. The
 * members are not coroutines themselves, so no frame ever refers to the object.
 */
#include "core/local/local_fs.h"

#include "core/local/local_file.h"
#include "core/local/local_path.h"
#include "core/util/shown_path.h"

namespace korvel {

// Free coroutines that own their arguments, so the work keeps nothing of the LocalFs object. The
// bodies capture by reference: the frame they point into waits for them, and g++ 12 destroys a
// by-value coroutine argument with non-trivial captures twice.
namespace {

Async<std::vector<Entry>> list_async(std::string path)
{
    co_return co_await run_blocking(waits_on(path), [&path] { return LocalFs::list_blocking(path); });
}

Async<Entry> stat_async(std::string path)
{
    co_return co_await run_blocking(waits_on(path), [&path] { return Entry::from_path(path); });
}

Async<Stamp> stamp_async(std::string path)
{
    co_return co_await run_blocking(waits_on(path), [&path] { return LocalFs::stamp_blocking(path); });
}

Async<Entry> create_dir_async(std::string parent, std::string name)
{
    // A bad name is answered here, before any pool thread is taken up. The blocking body checks it
    // again, since it can also be called directly.
    auto valid = validate_name(name);
    if (valid.is_error())
        co_return valid.release_error();
    // The parent stands for the place of the work, as the new folder does not exist yet.
    co_return co_await run_blocking(waits_on(parent), [&parent, &name] {
        return LocalFs::create_dir_blocking(parent, name);
    });
}

Async<Entry> rename_async(std::string path, std::string new_name)
{
    // Only the new name is checked; the item's present name may be one that would be refused for a
    // new item.
    auto valid = validate_name(new_name);
    if (valid.is_error())
        co_return valid.release_error();
    co_return co_await run_blocking(waits_on(path), [&path, &new_name] {
        return LocalFs::rename_blocking(path, new_name);
    });
}

Async<void> remove_async(std::string path)
{
    co_return co_await run_blocking(waits_on_item(path), [&path] { return LocalFs::remove_blocking(path); });
}

Async<void> move_to_async(std::string from, std::string to)
{
    co_return co_await run_blocking(waits_on_item(from), [&from, &to] {
        return LocalFs::move_to_blocking(from, to);
    });
}

// Answers where the old item is after a swap, which is `from`, or none when `to` was replaced by a
// plain rename. A caller that wants the old item gone has to remove it at the path answered.
Async<std::optional<std::string>> replace_with_async(std::string from, std::string to)
{
    co_return co_await run_blocking(waits_on(to), [&from, &to] { return LocalFs::replace_with_blocking(from, to); });
}

Async<void> set_modified_async(std::string path, std::int64_t ms)
{
    // The number is captured by value, which the rule above allows because copying it is trivial;
    // the path is still taken by reference.
    co_return co_await run_blocking(waits_on(path), [&path, ms] { return LocalFs::set_modified_blocking(path, ms); });
}

Async<std::string> real_location_async(std::string location)
{
    // Moves the text out of the coroutine's own argument, so `location` must not be read after
    // this work has begun. The call to waits_on comes first, while the text is still whole.
    co_return co_await run_blocking(waits_on(location), [&location] { return real_path_of_shown(std::move(location)); });
}

Async<std::vector<std::string>> real_names_async(std::string folder)
{
    co_return co_await run_blocking(waits_on(folder), [&folder] { return local_names(folder); });
}

}

Async<std::vector<Entry>> LocalFs::list(std::string path)
{
    return list_async(std::move(path));
}

Async<Entry> LocalFs::stat(std::string path)
{
    return stat_async(std::move(path));
}

Async<Stamp> LocalFs::stamp(std::string path)
{
    return stamp_async(std::move(path));
}

// Both strings are moved into the coroutine's frame, so the caller's may end as soon as this
// returns.
Async<Entry> LocalFs::create_dir(std::string parent, std::string name)
{
    return create_dir_async(std::move(parent), std::move(name));
}

Async<Entry> LocalFs::rename(std::string path, std::string new_name)
{
    return rename_async(std::move(path), std::move(new_name));
}

Async<void> LocalFs::remove(std::string path)
{
    return remove_async(std::move(path));
}

// The open runs on the pool, and the reader it yields holds its own descriptor and path, so it can
// outlive this object.
Async<std::unique_ptr<FileReader>> LocalFs::open_read(std::string path)
{
    return open_local_reader(std::move(path));
}

Async<std::unique_ptr<FileWriter>> LocalFs::write_file(std::string path)
{
    return open_local_writer(std::move(path));
}

Async<std::optional<std::string>> LocalFs::replace_with(std::string from, std::string to)
{
    return replace_with_async(std::move(from), std::move(to));
}

Async<void> LocalFs::move_to(std::string from, std::string to)
{
    return move_to_async(std::move(from), std::move(to));
}

Async<void> LocalFs::set_modified(std::string path, std::int64_t ms)
{
    return set_modified_async(std::move(path), ms);
}

Async<std::string> LocalFs::real_location(std::string location)
{
    return real_location_async(std::move(location));
}

Async<std::vector<std::string>> LocalFs::real_names(std::string folder)
{
    return real_names_async(std::move(folder));
}

std::optional<std::string> LocalFs::parent(std::string_view path) const
{
    return local_parent(path);
}

std::vector<Segment> LocalFs::segments(std::string_view path) const
{
    return local_segments(path);
}

std::string LocalFs::join(std::string_view base, std::string_view name) const
{
    return local_join(base, name);
}

}
