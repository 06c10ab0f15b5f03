#include "core/local/local_fs.h"

#include "core/entry/metadata.h"
#include "core/local/system.h"
#include "core/util/path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// One open folder of the walk and the name it has in the folder above.
struct Level {
    DirHandle dir;
    std::string name;
};

SysResult<DirHandle> open_folder_at(int directory, char const* name)
{
    // O_NOFOLLOW: a link swapped in for a folder during the walk fails here instead of being entered.
    auto fd = system::open_at(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd.is_error())
        return SysResult<DirHandle>::failure(fd.error_code());
    DirHandle dir(::fdopendir(fd.value().get()));
    if (!dir)
        return SysResult<DirHandle>::failure(errno);
    fd.value().release();
    return dir;
}

bool is_dot_or_dot_dot(char const* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool is_gone(int code)
{
    return code == ENOENT;
}

// Unlinks a non-folder or, when the name turns out to be a folder, opens it for the walk.
// Answers the errno of a failure that ends the removal, 0 otherwise.
int remove_or_descend(std::vector<Level>& levels, char const* name, unsigned char type)
{
    int directory = ::dirfd(levels.back().dir.get());
    if (type != DT_DIR && type != DT_UNKNOWN) {
        auto unlinked = system::unlink_at(directory, name, 0);
        if (!unlinked.is_error() || is_gone(unlinked.error_code()))
            return 0;
        if (unlinked.error_code() != EISDIR)
            return unlinked.error_code();
    }
    auto child = open_folder_at(directory, name);
    if (!child.is_error()) {
        levels.push_back({ child.release_value(), name });
        return 0;
    }
    int code = child.error_code();
    if (is_gone(code))
        return 0;
    // Not a folder (any more): a file, or a link that must not be followed.
    if (code == ENOTDIR || code == ELOOP) {
        auto unlinked = system::unlink_at(directory, name, 0);
        return unlinked.is_error() && !is_gone(unlinked.error_code()) ? unlinked.error_code() : 0;
    }
    return code;
}

// Empties the folder open at the bottom of `levels`, depth first; an explicit stack, so a deep
// tree cannot exhaust the thread's stack. Answers the errno of the first failure, 0 otherwise.
int empty_tree(std::vector<Level>& levels)
{
    while (!levels.empty()) {
        errno = 0;
        auto* item = ::readdir(levels.back().dir.get());
        if (item) {
            if (is_dot_or_dot_dot(item->d_name))
                continue;
            if (int code = remove_or_descend(levels, item->d_name, item->d_type))
                return code;
            continue;
        }
        if (errno != 0)
            return errno;
        if (levels.size() == 1)
            return 0;
        auto name = std::move(levels.back().name);
        levels.pop_back();
        auto removed = system::unlink_at(::dirfd(levels.back().dir.get()), name.c_str(), AT_REMOVEDIR);
        if (removed.is_error() && !is_gone(removed.error_code()))
            return removed.error_code();
    }
    return 0;
}

}

Result<void> LocalFs::remove_blocking(std::string const& path)
{
    TRY(check_no_nul(path));
    auto own = TRY(read_metadata(path, FollowLinks::No).named(path));
    if (own.type != FileType::Directory)
        return system::unlink_at(AT_FDCWD, path.c_str(), 0).named(path);

    auto top = TRY(open_folder_at(AT_FDCWD, path.c_str()).named(path));
    std::vector<Level> levels;
    levels.push_back({ std::move(top), path });
    if (int code = empty_tree(levels))
        return error_from_io(path, code);
    levels.clear();
    return system::unlink_at(AT_FDCWD, path.c_str(), AT_REMOVEDIR).named(path);
}

}
