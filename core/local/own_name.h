#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Whether the existing item at `target`, in the folder of `path`, is the item `path` itself: the
// same path written another way, or its name in another letter case on a volume that ignores case,
// whose folder then holds no entry of that very name. Another name of the same file (a hard link)
// is not: rename(2) would leave both names as they are and answer success. Where the folder
// cannot be read, the target counts as another item.
bool is_own_name(std::string const& path, std::string const& target);

}
