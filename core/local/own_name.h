#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

// The names of local folders, each folder read once, for the questions of one call about many
// items of the same folders.
class FolderNames {
public:
    // The names in `folder`, "." and ".." left out; null when it cannot be read.
    std::unordered_set<std::string> const* of(std::string const& folder);

private:
    std::unordered_map<std::string, std::unique_ptr<std::unordered_set<std::string>>> m_folders;
};

// Whether the existing item at `target`, in the folder of `path`, is the item `path` itself: the
// same path written another way, or its name in another letter case on a volume that ignores case,
// whose folder then holds no entry of that very name. Another name of the same file (a hard link)
// is not: rename(2) would leave both names as they are and answer success. Where the folder
// cannot be read, the target counts as another item.
bool is_own_name(std::string const& path, std::string const& target);
// The same, with the folders' names read through `names`.
bool is_own_name(std::string const& path, std::string const& target, FolderNames& names);

}
