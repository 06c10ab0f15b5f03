#include "core/local/own_name.h"

#include "core/local/local_path.h"
#include "core/ops/same_file.h"
#include "core/rename/batch_paths.h"
#include "core/rename/change_case.h"
#include "core/util/path.h"
#include "core/util/shown_path.h"

#include <algorithm>

namespace korvel {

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
    // A folder that cannot be read through may hold it.
    auto names = local_names(*folder);
    return !names.is_error() && std::find(names.value().begin(), names.value().end(), *new_name) == names.value().end();
}

}
