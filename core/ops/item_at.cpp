/*
 * Handles items as an open folder's descriptor plus one name. A path given whole is split once:
 * its folder is opened with links followed, and its last component becomes the name, on which
 * links are not followed. An ItemAt only borrows its descriptor, so the Fd it came from must stay
 * open while the item is in use.
 */
#include "core/ops/item_at.h"

#include "core/util/path.h"
#include "core/util/plain_path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

std::string ItemAt::path() const
{
    if (base.empty())
        return whole;
    return join_path(base, name);
}

ItemAt ItemAt::sibling(std::string_view other_name) const
{
    if (!base.empty())
        return ItemAt { folder, std::string(other_name), { }, base };
    // The last component is swapped: "/a/b" with "c" gives "/a/c", and a bare "b" gives "c".
    auto slash = whole.rfind('/');
    std::string folder_path = slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
    return ItemAt { folder, std::string(other_name), folder_path + std::string(other_name) };
}

// c_str() ends at the first NUL, so without the check "a\0b" would answer with the metadata of
// "a".
Result<struct stat> stat_at(ItemAt const& item)
{
    // A name read from a folder holds no NUL; only one given by the user can.
    if (has_nul(item.name))
        return check_no_nul(item.path()).release_error();
    struct stat st;
    if (::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return error_from_io(item.path(), errno);
    return st;
}

std::optional<struct stat> look_at(ItemAt const& item)
{
    struct stat st;
    if (::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

Result<Fd> open_folder_at(ItemAt const& item)
{
    Fd folder(::openat(item.folder, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return error_from_io(item.path(), errno);
    return folder;
}

int read_names(int folder, std::vector<std::string>& names)
{
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // the caller's stays open. Both share one read position, hence the rewind: a second listing
    // would otherwise start where the first ended.
    int copy = ::dup(folder);
    if (copy < 0)
        return errno;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(stream);
    while (true) {
        // readdir answers null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        auto* entry = ::readdir(stream);
        if (!entry)
            break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
    // Kept before closedir can change errno. On a failure `names` still holds what was read so
    // far.
    int error = errno;
    ::closedir(stream);
    return error;
}

Result<Fd> open_place_at(ItemAt const& item)
{
    Fd folder(::openat(item.folder, item.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return error_from_io(item.path(), errno);
    return folder;
}

Result<std::vector<std::string>> list_names(int folder, std::string_view path)
{
    std::vector<std::string> names;
    if (int error = read_names(folder, names))
        return error_from_io(path, error);
    return names;
}

namespace {

struct NamedItem {
    std::string folder;
    std::string name;
};

Result<NamedItem> split_item_path(std::string_view path)
{
    TRY(check_no_nul(path));
    auto components = path_components(path);
    if (components.parts.empty())
        return Error::invalid_name(path);
    // "/a/b" gives folder "/" and name "b"; a bare "b" gives "." and "b". A path without
    // components has no name to work on and is refused above.
    std::string folder_path = components.absolute ? "/" : ".";
    for (std::size_t i = 0; i + 1 < components.parts.size(); ++i)
        folder_path = join_path(folder_path, components.parts[i]);
    return NamedItem { std::move(folder_path), std::string(components.parts.back()) };
}

Result<Fd> open_item_folder(std::string const& folder, std::string_view path)
{
    Fd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        return error_from_io(path, errno);
    return opened;
}

}

Result<OpenedItem> open_item(std::string_view path)
{
    auto named = TRY(split_item_path(path));
    auto folder = TRY(open_item_folder(named.folder, path));
    // Built before the move below, which takes the descriptor out of `folder`.
    ItemAt item { folder.get(), std::move(named.name), std::string(path) };
    return OpenedItem { std::move(folder), std::move(item) };
}

Result<ItemAt> ItemFolders::item(std::string_view path)
{
    auto named = TRY(split_item_path(path));
    if (!m_folder || named.folder != m_path) {
        // Closes the old folder first, so at most one is held. If the open then fails, m_folder
        // stays empty and the next call opens afresh, whatever m_path still says.
        m_folder.reset();
        m_folder = TRY(open_item_folder(named.folder, path));
        m_path = std::move(named.folder);
    }
    return ItemAt { m_folder.get(), std::move(named.name), std::string(path) };
}

Result<void> remove_entry_at(ItemAt const& item)
{
    if (::unlinkat(item.folder, item.name.c_str(), 0) == 0)
        return { };
    // The second unlinkat overwrites errno, and for a plain file its complaint would be that it is
    // no folder, hiding the real reason.
    int error = errno;
    if (::unlinkat(item.folder, item.name.c_str(), AT_REMOVEDIR) == 0)
        return { };
    return error_from_io(item.path(), error);
}

void copy_times(int target, struct stat const& source)
{
    // futimens takes the access time first. Writing to the target afterwards would move its
    // modification time again.
    struct timespec const times[2] = { source.st_atim, source.st_mtim };
    ::futimens(target, times);
}

}
