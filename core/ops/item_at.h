#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace korvel::ops {

// One item named inside an open folder, with its path for messages. Walks go from folder
// descriptor to folder descriptor, so a link swapped in along the way is never followed.
struct ItemAt {
    int folder;
    std::string name;
    // The item's whole path; empty when `base` holds its folder's path instead.
    std::string whole;
    // Borrowed from the walk the item belongs to, which leaves it as it is while the item is in
    // use: an item deep in a tree costs no copy of its long path until a message needs it.
    std::string_view base { };

    std::string path() const;
    // The item `other_name` in the same folder.
    ItemAt sibling(std::string_view other_name) const;
};

// The item's own metadata (a final link is not followed).
Result<struct stat> stat_at(ItemAt const& item);
// The same, or none when nothing (not even a dangling link) has its name.
std::optional<struct stat> look_at(ItemAt const& item);

// Opens the item as a folder, refusing a link.
Result<Fd> open_folder_at(ItemAt const& item);
// Opens the item as a folder only to make, rename and remove names in (O_PATH, so a folder that
// may be written but not listed will do), refusing a link.
Result<Fd> open_place_at(ItemAt const& item);

// The names in an open folder, "." and ".." left out. Answers 0 or the errno of a failure.
int read_names(int folder, std::vector<std::string>& names);
// The same, a failure naming `path`.
Result<std::vector<std::string>> list_names(int folder, std::string_view path);

// An item given by its whole path: its folder opened to work in (O_PATH, following links there,
// as the user named it) and its last component.
struct OpenedItem {
    Fd folder;
    ItemAt item;
};
Result<OpenedItem> open_item(std::string_view path);

// The same for items given one after another: those of one folder (a selection, mostly) share
// the descriptor of its folder, which stays open until an item of another folder comes.
class ItemFolders {
public:
    // The item is valid until the next call.
    Result<ItemAt> item(std::string_view path);

private:
    std::string m_path;
    Fd m_folder;
};

// Unlinks the item; if that fails, removes it as an empty folder; if that fails too, the unlink's
// error.
Result<void> remove_entry_at(ItemAt const& item);

enum class MakeWritable : bool { No, Yes };

// Removes the item and, for a folder (by its own metadata), everything in it, never through a link
// and with a bounded number of descriptors at any depth. The first failure ends it, naming the item
// deep inside that failed. MakeWritable::Yes first gives each folder its owner's full access, for
// what this program made itself (a part name), whose read-only folders would otherwise stay.
Result<void> remove_tree_at(ItemAt const& item, MakeWritable writable = MakeWritable::No);

// What a removal walk tells the one who runs it: `before` each item (an error ends the walk
// there), `removed` after each, with its own metadata.
class RemovalWatch {
public:
    virtual ~RemovalWatch() = default;
    virtual Result<void> before(ItemAt const&) { return { }; }
    virtual void removed(struct stat const&) { }
};
Result<void> remove_tree_at(ItemAt const& item, MakeWritable writable, RemovalWatch& watch);

// Gives `target` the access and modification times of `source`; failures are ignored.
void copy_times(int target, struct stat const& source);

}
