#include "core/local/local_fs.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/local/system.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstring>
#include <memory>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_dot_or_dot_dot(char const* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}

Result<std::vector<Entry>> LocalFs::list_blocking(std::string const& path)
{
    TRY(check_no_nul(path));
    // Follows a link to a folder: the listing is of the folder it leads to.
    auto fd = TRY(system::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY).named(path));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return error_from_io(path, errno);
    fd.release();

    std::vector<Entry> entries;
    int directory = ::dirfd(dir.get());
    // readdir answers null at the end and on a failure; both end the listing, which is not failed.
    while (auto* item = ::readdir(dir.get())) {
        if (is_dot_or_dot_dot(item->d_name))
            continue;
        auto own = read_metadata_at(directory, item->d_name, FollowLinks::No);
        if (own.is_error())
            continue; // Gone since the folder was read, or not ours to read.
        std::string_view raw_name(item->d_name, std::strlen(item->d_name));
        auto item_path = local_join(path, raw_name);
        entries.push_back(Entry::from_metadata(item_path, lossy_utf8(raw_name), own.value()));
    }
    return entries;
}

}
