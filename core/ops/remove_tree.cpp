#include "core/ops/folder_stack.h"
#include "core/ops/item_at.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

// Opens a folder to empty it; with MakeWritable::Yes a folder its owner may not write, list or
// enter gets that access first (AT_SYMLINK_NOFOLLOW: a link in its place is left alone). Names
// are taken from the back, so they are reversed to go in the order the folder lists them.
Result<OpenedFolder> open_to_empty(ItemAt const& item, struct stat const& metadata, MakeWritable writable)
{
    if (writable == MakeWritable::Yes && (metadata.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(item.folder, item.name.c_str(), (metadata.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    auto opened = TRY(open_and_list(item));
    std::reverse(opened.names.begin(), opened.names.end());
    return opened;
}

}

Result<void> remove_tree_at(ItemAt const& item, MakeWritable writable)
{
    RemovalWatch quiet;
    return remove_tree_at(item, writable, quiet);
}

Result<void> remove_tree_at(ItemAt const& item, MakeWritable writable, RemovalWatch& watch)
{
    TRY(watch.before(item));
    auto st = TRY(stat_at(item));
    if (!S_ISDIR(st.st_mode)) {
        TRY(remove_entry_at(item));
        watch.removed(st);
        return { };
    }
    auto top = TRY(open_to_empty(item, st, writable));
    FolderStack folders(std::move(top.fd), item.path());
    // The names still to remove in each folder of the stack, with the folders' own metadata.
    struct Level {
        std::vector<std::string> names;
        struct stat metadata;
    };
    std::vector<Level> pending;
    pending.push_back(Level { std::move(top.names), st });
    while (true) {
        if (pending.back().names.empty()) {
            auto emptied_metadata = pending.back().metadata;
            pending.pop_back();
            if (pending.empty())
                break;
            std::string name(folders.name());
            TRY(folders.pop());
            auto emptied = folders.item(name);
            if (::unlinkat(emptied.folder, name.c_str(), AT_REMOVEDIR) != 0)
                return error_from_io(emptied.path(), errno);
            watch.removed(emptied_metadata);
            continue;
        }
        auto name = std::move(pending.back().names.back());
        pending.back().names.pop_back();
        auto child = folders.item(name);
        TRY(watch.before(child));
        auto metadata = TRY(stat_at(child));
        if (!S_ISDIR(metadata.st_mode)) {
            TRY(remove_entry_at(child));
            watch.removed(metadata);
            continue;
        }
        auto opened = TRY(open_to_empty(child, metadata, writable));
        folders.push(std::move(opened.fd), name);
        pending.push_back(Level { std::move(opened.names), metadata });
    }
    if (::unlinkat(item.folder, item.name.c_str(), AT_REMOVEDIR) != 0)
        return error_from_io(item.path(), errno);
    watch.removed(st);
    return { };
}

}
