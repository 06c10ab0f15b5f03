#pragma once

#include "core/places/mount_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::places {

struct Favorite {
    std::string id; // "home", "desktop", "documents", "downloads", "pictures", "music", "videos"
    std::string name;
    std::string path;
};

// Sizes are unknown (none) where the disk gives none: a share whose server has not answered yet.
struct Volume {
    std::string name;
    std::string path;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    bool removable { false };
    bool ejectable { false };
};

struct DiskSpace {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
};

// HOME when set and not empty, else the user database's home of the real user, else nothing.
std::optional<std::string> home_folder();

// Home, then the XDG user folders that exist (links to folders count). Never fails.
std::vector<Favorite> favorites();

// The user-visible mounts: "/" and those under /media/, /run/media/ and /mnt/, the root first,
// then by the natural order of their names. Never fails.
std::vector<Volume> volumes();

// The filtering, naming and sorting of volumes() over a given mount list. Sizes and removable
// flags are read only when `read_details` (the volume watcher compares paths alone and must
// never block on a dead network mount's statvfs).
std::vector<Volume> volumes_from(std::vector<Mount> mounts, bool read_details);

// The disk under `path`: the longest mount point that contains it; nothing for none. A path in
// GVfs's FUSE folder has unknown sizes here: only GIO can ask its server without blocking.
std::optional<DiskSpace> space_for(std::string const& path);
std::optional<DiskSpace> space_for(std::string const& path, std::vector<Mount> mounts);

// GVfs's FUSE folder (/run/user/UID/gvfs), which holds a folder for every share GVfs mounted.
bool is_gvfs_mount(Mount const& mount);
// The mount point of GVfs's FUSE folder when `path` lies in it (the folder itself included).
std::optional<std::string> gvfs_root_of(std::string const& path, std::vector<Mount> const& mounts);
// The folder of the GVfs share that holds `path`: the first folder below GVfs's FUSE folder.
std::optional<std::string> gvfs_share_folder(std::string const& path, std::vector<Mount> const& mounts);

}
