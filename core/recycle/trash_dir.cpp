/*
 * Finds, makes and opens trash folders, and works out which volume a folder lies on. The home
 * trash comes from environment variables, a volume's trash from the top folder that volume_top
 * gives. Both routes open the trash folder itself first and then go through finish, which opens
 * "files" and "info" relative to that descriptor and not by path again. No state is kept between
 * calls: what was opened lives in the returned TrashDir.
 */
#include "core/recycle/trash_dir.h"

#include "core/util/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::recycle {

namespace {

// O_NOFOLLOW covers the last component only; links earlier in a path are still followed. O_CLOEXEC
// keeps the descriptor out of programs this process executes.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parent_of(std::string_view path)
{
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string last_of(std::string_view path)
{
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Error trash_unusable(std::string_view path, std::string_view why)
{
    return Error::other("The Trash at \u201C" + std::string(path) + "\u201D can\u2019t be used: " + std::string(why));
}

// Makes every missing folder of `path` with mode 0700, then opens it without following a final link.
Result<Fd> ensure_folder(std::string const& path)
{
    auto components = path_components(path);
    std::string built = components.absolute ? "" : ".";
    // For the parts "a" and "b", an absolute path makes "/a" then "/a/b", a relative one "./a"
    // then "./a/b".
    for (auto part : components.parts) {
        built += "/";
        built += part;
        // EEXIST also comes back for a file or a link of that name; the open below is what rejects
        // those at the final component.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return error_from_io(built, errno);
    }
    Fd folder(::open(path.c_str(), directory_flags));
    if (!folder)
        return error_from_io(path, errno);
    return folder;
}

// Opens (making it when missing) the child folder `name` of `parent`, never through a link.
Result<Fd> ensure_child(int parent, std::string const& name, std::string const& path)
{
    // A folder that already exists keeps its owner and mode, so open_volume_trash checks the
    // result with owned_privately.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return error_from_io(path, errno);
    Fd child(::openat(parent, name.c_str(), directory_flags));
    if (!child)
        return error_from_io(path, errno);
    return child;
}

Result<TrashDir> finish(std::string path, std::optional<std::string> top, Fd const& trash)
{
    auto files = ensure_child(trash.get(), "files", path + "/files");
    if (files.is_error())
        return files.release_error();
    auto info = ensure_child(trash.get(), "info", path + "/info");
    if (info.is_error())
        return info.release_error();
    return TrashDir { std::move(path), std::move(top), files.release_value(), info.release_value() };
}

// Asks the open descriptor, not the path, so the folder checked is the one used afterwards. Mode
// 0755 passes; 0775 fails because the group may write.
bool owned_privately(Fd const& folder, uid_t uid)
{
    struct stat st;
    return ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string join(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    // Keeps a top folder of "/" from giving "//.Trash".
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

}

std::optional<std::string> home_trash_path()
{
    char const* data = std::getenv("XDG_DATA_HOME");
    // An empty or relative value counts as unset, and HOME is tried next.
    if (data && *data == '/')
        return join(data, "Trash");
    char const* home = std::getenv("HOME");
    if (home && *home == '/')
        return join(home, ".local/share/Trash");
    return std::nullopt;
}

Result<TrashDir> open_home_trash()
{
    auto path = home_trash_path();
    if (!path)
        return Error::other("There is no home folder for the Trash");
    auto trash = ensure_folder(*path);
    if (trash.is_error())
        return trash.release_error();
    return finish(*path, std::nullopt, trash.value());
}

Result<TrashDir> open_volume_trash(std::string_view top, uid_t uid)
{
    auto uid_text = std::to_string(uid);
    auto shared = join(top, ".Trash");
    Fd shared_folder(::open(shared.c_str(), directory_flags));
    struct stat st;
    // A shared trash without the sticky bit would let others remove our items; one that is a link
    // could lead anywhere. Both are passed over.
    if (shared_folder && ::fstat(shared_folder.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        // For uid 1000 and top "/media/x" this is "/media/x/.Trash/1000". If it can't be made or
        // isn't private, the code falls through to "/media/x/.Trash-1000" without reporting an
        // error.
        auto own = join(shared, uid_text);
        auto folder = ensure_child(shared_folder.get(), uid_text, own);
        if (!folder.is_error() && owned_privately(folder.value(), uid))
            return finish(own, std::string(top), folder.value());
    }
    auto own = join(top, ".Trash-" + uid_text);
    Fd top_folder(::open(std::string(top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_folder)
        return trash_unusable(own, IoError::from_errno(errno).description());
    auto folder = ensure_child(top_folder.get(), ".Trash-" + uid_text, own);
    if (folder.is_error())
        return trash_unusable(own, folder.error().message());
    if (!owned_privately(folder.value(), uid))
        return trash_unusable(own, "it belongs to someone else or others may change it");
    return finish(own, std::string(top), folder.value());
}

Result<std::string> volume_top(std::string_view folder)
{
    char resolved[PATH_MAX];
    // The loop below climbs by cutting text, which only matches the real parents once links and
    // ".." are resolved.
    if (!::realpath(std::string(folder).c_str(), resolved))
        return error_from_io(folder, errno);
    std::string current = resolved;
    struct stat st;
    if (::stat(current.c_str(), &st) != 0)
        return error_from_io(current, errno);
    auto device = st.st_dev;
    // With a volume mounted at "/media/x", "/media/x/a/b" climbs to "/media/x/a" and "/media/x",
    // then stops because "/media" is on another device. A parent that can't be examined also ends
    // the climb, and the last folder reached is the answer.
    while (current != "/") {
        auto parent = parent_of(current);
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

bool is_trash_folder(std::string_view folder, uid_t uid)
{
    auto home = home_trash_path();
    if (home && paths_equal(folder, *home))
        return true;
    auto uid_text = std::to_string(uid);
    auto name = last_of(folder);
    if (name == ".Trash-" + uid_text)
        return true;
    // For uid 1000, "/media/x/.Trash/1000" matches, while "/media/x/other/1000" does not.
    return name == uid_text && last_of(parent_of(folder)) == ".Trash";
}

}
