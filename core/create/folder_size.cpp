#include "core/create/folder_size.h"

#include "core/create/home_dir.h"
#include "core/util/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace korvel::create {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder; below the measured one links are never followed.
DirHandle open_folder(std::string const& path, bool follow, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        error = errno;
        ::close(fd);
    }
    return DirHandle(dir);
}

}

Result<FolderSize> folder_size(std::string const& path)
{
    TRY(check_no_nul(path));
    FolderSize size;
    std::vector<std::string> stack { path };
    bool first = true;
    while (!stack.empty()) {
        auto folder = std::move(stack.back());
        stack.pop_back();
        int error = 0;
        auto dir = open_folder(folder, first, error);
        if (!dir) {
            if (first)
                return error_from_io(path, error);
            continue;
        }
        first = false;
        int fd = dirfd(dir.get());
        for (;;) {
            errno = 0;
            dirent* entry = readdir(dir.get());
            if (!entry)
                break;
            std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat info { };
            bool have_info = false;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                have_info = true;
                type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_DIR) {
                ++size.folders;
                stack.push_back(join_path(folder, name));
                continue;
            }
            ++size.files;
            if (!have_info)
                have_info = fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (have_info)
                size.bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return size;
}

}
