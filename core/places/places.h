#pragma once

#include "core/local/path_targets.h"
#include "core/places/mount_space.h"
#include "core/places/mount_table.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::places {

struct Favorite {
    std::string id; // "home", "desktop", "documents", "downloads", "pictures", "music", "videos"
    std::string name;
    std::string path;
};

// Sizes are unknown (none) where the disk gives none, or not in time (DiskSpace).
struct Volume {
    std::string name;
    std::string path;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    bool removable { false };
    bool ejectable { false };
};

// What the sidebar's volumes are made from: the mount table and the folders of this session's
// GVfs shares, which GVfs lists (none when GVfs did not say in time).
struct MountList {
    std::vector<Mount> mounts;
    std::optional<std::vector<std::string>> shares;
};

// How a GVfs share's sizes are asked of its server, given the share's folder.
using ShareAsker = std::function<SpaceAsk(std::string const& folder)>;

// HOME when set and not empty, else the user database's home of the real user, else nothing.
std::optional<std::string> home_folder();

// Home, then the XDG user folders that exist (links to folders count). Any of them may lead onto
// a frozen share (~/Music into a NAS): each is looked at among its own disk's calls from when this
// is made, so that the caller can do other work meanwhile, and one whose disk has not answered by
// `until` is listed, as it is not known to be gone. Never fails.
class FavoriteFolders {
public:
    explicit FavoriteFolders(std::chrono::steady_clock::time_point until);
    std::vector<Favorite> take();

private:
    std::vector<Favorite> m_candidates;
    PathTargets m_targets;
    std::vector<PathTargets::Target> m_looked;
};

// The user-visible mounts, without sizes: "/" and those under /media/, /run/media/ and /mnt/,
// and the shares of this session's GVfs, the root first, then by the natural order of their
// names. Reads the mount list and /sys alone, never a mount's own folder, which stops answering
// while its server is frozen. Never fails.
std::vector<Volume> volumes_from(MountList list);

// volumes_from(list) with their sizes: statvfs for the disks, `share_space` for GVfs's shares,
// all asked at once and waited for until `until`. Never fails.
std::vector<Volume> volumes(MountList list, ShareAsker const& share_space, std::chrono::steady_clock::time_point until);

// The disk under `path`: the longest mount point that contains it, its sizes asked until `until`
// (a GVfs share's through `share_space`); nothing for none. GVfs's FUSE folder itself has
// unknown sizes.
std::optional<DiskSpace> space_for(std::string const& path, std::vector<Mount> const& mounts,
    ShareAsker const& share_space, std::chrono::steady_clock::time_point until);

// GVfs's FUSE folder (/run/user/UID/gvfs), which holds a folder for every share GVfs mounted.
bool is_gvfs_mount(Mount const& mount);
// Whether this session's GVfs FUSE folder is among `mounts`: without it no share has a folder.
bool has_own_gvfs_folder(std::vector<Mount> const& mounts);
// The mount point of GVfs's FUSE folder when `path` lies in it (the folder itself included).
std::optional<std::string> gvfs_root_of(std::string const& path, std::vector<Mount> const& mounts);
// The folder of the GVfs share that holds `path`: the first folder below GVfs's FUSE folder.
std::optional<std::string> gvfs_share_folder(std::string const& path, std::vector<Mount> const& mounts);

}
