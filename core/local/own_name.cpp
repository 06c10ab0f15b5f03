#include "core/local/own_name.h"

#include "core/local/local_path.h"
#include "core/ops/same_file.h"
#include "core/rename/batch_paths.h"
#include "core/rename/change_case.h"
#include "core/util/path.h"
#include "core/util/shown_path.h"

namespace korvel {

std::unordered_set<std::string> const* FolderNames::of(std::string const& folder)
{
    auto key = rename::folder_key(folder);
    auto found = m_folders.find(key);
    if (found == m_folders.end()) {
        std::unique_ptr<std::unordered_set<std::string>> names;
        if (auto read = local_names(folder); !read.is_error()) {
            auto& list = read.value();
            names = std::make_unique<std::unordered_set<std::string>>(
                std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        }
        found = m_folders.emplace(std::move(key), std::move(names)).first;
    }
    return found->second.get();
}

bool is_own_name(std::string const& path, std::string const& target)
{
    FolderNames names;
    return is_own_name(path, target, names);
}

bool is_own_name(std::string const& path, std::string const& target, FolderNames& names)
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
    // A folder that cannot be read through may hold it.
    auto const* listed = names.of(*folder);
    return listed && !listed->contains(std::string(*new_name));
}

}
