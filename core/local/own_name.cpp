#include "core/local/own_name.h"

#include "core/local/local_path.h"
#include "core/ops/same_file.h"
#include "core/rename/batch_paths.h"
#include "core/rename/change_case.h"
#include "core/util/path.h"

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// True when the folder lists an entry named exactly `name`, or cannot be read through.
bool folder_holds(std::string const& folder, std::string_view name)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return true;
    errno = 0;
    while (auto* entry = ::readdir(dir.get())) {
        if (name == entry->d_name)
            return true;
    }
    return errno != 0;
}

}

bool is_own_name(std::string const& path, std::string const& target)
{
    if (paths_equal(path, target))
        return true;
    auto old_name = rename::item_name(path);
    auto new_name = rename::item_name(target);
    auto folder = local_parent(target);
    if (!old_name || !new_name || !folder)
        return false;
    // Some file systems (FUSE ones among them) number a name's inode by its path, so a volume
    // that ignores case may give the item another inode under another case.
    if (!ops::same_file(path, target) && !rename::same_but_for_case(*old_name, *new_name))
        return false;
    // Found under that name by the volume's own folding of case only when no entry bears it.
    return !folder_holds(*folder, *new_name);
}

}
