#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace korvel::ops {

// One item named inside an open folder, with its whole path for messages. Walks go from folder
// descriptor to folder descriptor, so a link swapped in along the way is never followed.
struct ItemAt {
    int folder;
    std::string name;
    std::string path;

    ItemAt child(std::string_view child_name, int child_folder) const;
};

// The item's own metadata (a final link is not followed).
Result<struct stat> stat_at(ItemAt const& item);

// Opens the item as a folder, refusing a link.
Result<Fd> open_folder_at(ItemAt const& item);

// The names in an open folder, "." and ".." left out. A failure names `path`.
Result<std::vector<std::string>> list_names(int folder, std::string_view path);

// An item given by its whole path: its folder opened (following links there, as the user named
// it) and its last component.
struct OpenedItem {
    Fd folder;
    ItemAt item;
};
Result<OpenedItem> open_item(std::string_view path);

// Unlinks the item; if that fails, removes it as an empty folder; if that fails too, the unlink's
// error.
Result<void> remove_entry_at(ItemAt const& item);

// Removes the item and, for a folder (by its own metadata), everything in it, never through a link.
Result<void> remove_tree_at(ItemAt const& item);

// Gives `target` the access and modification times of `source`; failures are ignored.
void copy_times(int target, struct stat const& source);

}
