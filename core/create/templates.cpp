/*
 * Lists the files offered as templates for new files. The folder is looked up under the home
 * folder, its items are filtered one by one down to visible regular files, and the rest is sorted
 * by name. An unknown home or a folder that cannot be opened gives an empty list and no error.
 */
#include "core/create/templates.h"

#include "core/create/home_dir.h"
#include "core/sort/natural_order.h"
#include "core/util/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace korvel::create {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}

std::optional<std::string> templates_dir()
{
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    auto folder = join_path(*home, "Templates");
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder;
}

std::vector<Template> templates()
{
    auto folder = templates_dir();
    if (!folder)
        return { };
    return templates_in(*folder);
}

std::vector<Template> templates_in(std::string const& folder)
{
    std::vector<Template> found;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return found;
    while (dirent* entry = readdir(dir.get())) {
        // `raw` points into the directory entry, which the next readdir may overwrite, so name and
        // path are copied out within the same turn.
        std::string_view raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        unsigned char type = entry->d_type;
        // Some file systems leave d_type unknown. The item is then asked itself, without following
        // a link, so symbolic links are left out either way.
        if (type == DT_UNKNOWN) {
            struct stat info { };
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_REG)
            continue;
        auto name = lossy_utf8(raw);
        if (name.starts_with('.'))
            continue;
        found.push_back({ name, lossy_utf8(join_path(folder, raw)) });
    }
    // Names that compare equal keep the order in which readdir gave them.
    std::stable_sort(found.begin(), found.end(), [](Template const& a, Template const& b) {
        return natural_cmp(a.name, b.name) < 0;
    });
    return found;
}

}
