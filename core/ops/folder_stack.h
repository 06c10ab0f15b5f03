#pragma once

#include "core/error/result.h"
#include "core/ops/item_at.h"
#include "core/util/fd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace korvel::ops {

// The folders of a walk from the one it started in down to the one in work, with the path of that
// one for messages. Only the deepest few hold a descriptor, so a tree of any depth takes a bounded
// number of them: going back up past those, a folder is reopened as ".." of the one below and must
// be the very folder it was on the way down. The starting folder stays open throughout.
class FolderStack {
public:
    FolderStack(Fd top, std::string path);

    int folder() const { return m_levels.back().fd.get(); }
    std::string const& path() const { return m_path; }
    // 1 while in the starting folder.
    std::size_t depth() const { return m_levels.size(); }
    // The current folder's name in the one above; empty in the starting folder.
    std::string_view name() const;

    // The item `name` in the current folder.
    ItemAt item(std::string_view name) const;

    // Enters `name`, a folder of the current one that `fd` was opened on.
    void push(Fd fd, std::string_view name);
    // Leaves the current folder for the one above. Fails when that one had to be reopened and is
    // no longer the folder it was (moved meanwhile); the walk cannot go on then.
    Result<void> pop();

private:
    struct Level {
        Fd fd;
        std::size_t path_length;
        std::size_t name_offset;
        dev_t device { 0 };
        ino_t inode { 0 };
    };
    std::vector<Level> m_levels;
    std::string m_path;
};

// Opens `item` as a folder and lists it, for a walk to enter.
struct OpenedFolder {
    Fd fd;
    std::vector<std::string> names;
};
Result<OpenedFolder> open_and_list(ItemAt const& item);

}
