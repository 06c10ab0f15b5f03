#include "app/setup/purge.h"

#include "core/util/fd.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot_or_dot_dot(char const* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the folder `name` inside `parent` depth first, by descriptors, never following a link.
// An item that vanished meanwhile is no failure; any other failure stops and answers false.
bool empty_folder(int parent, char const* name)
{
    Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT;
    DirHandle dir(::fdopendir(fd.get()));
    if (!dir)
        return false;
    // The stream owns the descriptor now.
    int folder = fd.release();
    while (true) {
        errno = 0;
        auto* entry = ::readdir(dir.get());
        if (!entry)
            return errno == 0;
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        bool is_folder = S_ISDIR(status.st_mode);
        if (is_folder && !empty_folder(folder, entry->d_name))
            return false;
        if (::unlinkat(folder, entry->d_name, is_folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return false;
    }
}

void remove_entry(int cache, char const* name)
{
    struct stat status {};
    if (::fstatat(cache, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(status.st_mode)) {
        ::unlinkat(cache, name, 0);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return;
    if (empty_folder(cache, name))
        ::unlinkat(cache, name, AT_REMOVEDIR);
}

}

void purge_old_remote_caches(std::string cache_dir)
{
    DirHandle dir(::opendir(cache_dir.c_str()));
    if (!dir)
        return;
    int cache = ::dirfd(dir.get());
    std::string_view const prefix = old_remote_prefix;
    while (auto* entry = ::readdir(dir.get())) {
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        if (!lossy_utf8(entry->d_name).starts_with(prefix))
            continue;
        remove_entry(cache, entry->d_name);
    }
}

void move_old_remote_cache(std::string const& cache_dir, long pid)
{
    auto from = cache_dir + "/remote";
    auto to = cache_dir + "/" + old_remote_prefix + std::to_string(pid);
    // rename(2) fails when the target is a folder that is not empty, which leaves "remote" in use.
    (void)std::rename(from.c_str(), to.c_str());
}

}
