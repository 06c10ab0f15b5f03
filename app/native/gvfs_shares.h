#pragma once

#include "core/places/places.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvel::native {

// The local folders of the shares this session's GVfs has mounted, in GVfs's order, as GVfs's
// daemon lists them on the session bus. Asking touches no share: the daemon answers from its own
// list, also while a share's server is frozen and its folder stops answering. Nothing when the
// daemon has not answered by `until`; no folders when no GVfs runs.
std::optional<std::vector<std::string>> gvfs_share_folders(std::chrono::steady_clock::time_point until);

// The mount table and, where this session's GVfs FUSE folder is mounted, its shares: what the
// sidebar's volumes are made from, read without reading any mount's folder.
places::MountList read_mount_list(std::chrono::steady_clock::time_point until);

}
