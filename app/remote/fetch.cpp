/*
 * Brings one remote file into a local folder of its own and answers the path of the copy.
 * fetch_to_cache gets a session, asks the server for the file's entry, and derives the local path
 * from the hashed location and the cleaned name. When copy_matches accepts what lies there, it
 * stops. Otherwise it makes the folder, notes it with PartFolders, downloads under a part name and
 * renames the result into place. Making the folder and renaming go through on_pool_for, and each
 * step must succeed before the next begins.
 */
#include "app/remote/fetch.h"

#include "app/remote/session.h"
#include "core/transfer/download_file.h"
#include "core/util/part_folders.h"
#include "core/util/part_name.h"
#include "core/util/siphash.h"
#include "core/util/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvel {

namespace {

bool unsafe(char32_t c)
{
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f))
        return true;
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        return false;
    }
}

// Integer division rounds toward zero, so times before the epoch need one step down: -1500 ms
// gives -1 with remainder -500 and becomes -2, while 1500 ms stays 1.
std::int64_t floor_seconds(std::int64_t ms)
{
    auto seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    return seconds;
}

// Makes `folder` and its missing parents, each private to the user: copies from a private
// server folder must not become readable by other local users.
Result<void> make_private_folders(std::string const& folder)
{
    // Tries each prefix that ends at a slash or at the end: "/a/b" makes "/a", then "/a/b".
    // Starting at 1 skips the empty prefix before the root's slash. Folders that already exist
    // keep the mode they have.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        auto part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return error_from_io(folder, errno);
    }
    // mkdir also reports EEXIST when a plain file holds the name, so the end result is checked
    // here. stat follows links, so a link to a folder passes.
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return error_from_io(folder, errno);
    if (!S_ISDIR(info.st_mode))
        return error_from_io(folder, ENOTDIR);
    return { };
}

}

std::string download_folder_name(std::string_view location)
{
    SipHash13 hash;
    hash.write(location);
    char const end = static_cast<char>(0xff);
    hash.write(&end, 1);
    char digits[17];
    // Padded with zeros to 16 digits, so a hash of 0x2a becomes "000000000000002a"; the array's
    // last byte holds the terminator.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash.finish()));
    return digits;
}

std::string safe_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return "file";
    std::string safe;
    for (std::size_t at = 0; at < name.size();) {
        // Bytes that do not decode as UTF-8 are copied unchanged. Two names can turn into the same
        // one ("a:b" and "a?b" both give "a_b"); the folder per location keeps their copies apart.
        auto step = decode_utf8_step(name, at);
        if (step.kind == Utf8Step::Kind::Valid && unsafe(step.code_point))
            safe += '_';
        else
            safe.append(name.substr(at, step.length));
        at += step.length;
    }
    return safe;
}

bool copy_matches(std::uint64_t local_size, std::optional<std::int64_t> local_seconds, Entry const& remote)
{
    if (local_size != remote.size)
        return false;
    // With a time missing on one side only, the copy counts as changed; with both missing, the
    // equal size decides.
    if (!local_seconds || !remote.modified)
        return !local_seconds && !remote.modified;
    return *local_seconds == floor_seconds(*remote.modified);
}

// Even a current copy costs a session and a remote stat, so a failure of either is answered with
// its error and not with the old copy.
boost::asio::awaitable<CommandResult<std::string>> fetch_to_cache(std::shared_ptr<RemoteState> servers, std::string path)
{
    if (!servers->cache)
        co_return command_error_other("There is no folder for downloaded files");
    auto session = co_await session_for_url(servers, path);
    if (session.is_error())
        co_return session.release_error();
    auto vfs = session.release_value();
    auto stat = co_await vfs->stat(path);
    if (stat.is_error())
        co_return command_error_from_core(stat.release_error());
    auto entry = stat.release_value();

    auto folder = *servers->cache + "/" + download_folder_name(path);
    auto target = folder + "/" + safe_file_name(entry.name);

    struct stat local { };
    if (::stat(target.c_str(), &local) == 0) {
        std::optional<std::int64_t> seconds;
        if (local.st_mtim.tv_sec >= 0)
            seconds = static_cast<std::int64_t>(local.st_mtim.tv_sec);
        if (copy_matches(static_cast<std::uint64_t>(local.st_size), seconds, entry))
            co_return lossy_utf8(target);
    }

    auto make = [&folder]() -> Result<void> { return make_private_folders(folder); };
    auto made = co_await on_pool_for(folder, make);
    if (made.is_error())
        co_return command_error_from_core(made.release_error());

    // The copy is written under a part name and renamed into place whole, read-only already, so
    // neither a kill nor a reader ever meets a partial copy under the real name.
    auto noted = PartFolders::note(folder);
    if (noted.is_error())
        co_return command_error_from_core(noted.release_error());
    // Counted before the transfer starts: a failed download counts too, a reused copy does not.
    servers->downloads.fetch_add(1);
    auto temporary = folder + "/" + make_part_name();
    auto downloaded = co_await download_file(*vfs, path, temporary);
    if (downloaded.is_error())
        co_return command_error_from_core(downloaded.release_error());

    // The captured references stay valid because the coroutine's frame holds both strings while it
    // awaits. A failed chmod does not stop the copy from being put in place.
    auto replace = [&target, &temporary]() -> Result<void> {
        (void)::chmod(temporary.c_str(), 0444);
        // rename(2) puts the new copy over an old one in one step; only a folder in the way is
        // removed first.
        if (::rename(temporary.c_str(), target.c_str()) == 0)
            return { };
        // lstat, so that a link to a folder is not taken for a folder. rmdir removes only an empty
        // one; a folder with contents makes the second rename fail, and that error is reported.
        struct stat old { };
        if (::lstat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode))
            (void)::rmdir(target.c_str());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return error_from_io(target, errno);
        return { };
    };
    auto replaced = co_await on_pool_for(target, replace);
    if (replaced.is_error())
        co_return command_error_from_core(replaced.release_error());
    co_return lossy_utf8(target);
}

}
