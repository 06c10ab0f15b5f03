/*
 * Compares the device and inode of each path's own metadata, so two hard links to one file count
 * as the same item.
 */
#include "core/ops/same_file.h"

#include "core/entry/metadata.h"

namespace korvel::ops {

bool same_file(std::string_view a, std::string_view b)
{
    auto left = read_metadata(a, FollowLinks::No);
    if (left.is_error())
        return false;
    auto right = read_metadata(b, FollowLinks::No);
    if (right.is_error())
        return false;
    return left.value().device == right.value().device && left.value().inode == right.value().inode;
}

}
