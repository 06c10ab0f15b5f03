#pragma once

#include "core/places/mount_table.h"
#include "core/util/fd.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::places {

// The disk that holds a path: the longest mount point above it in the mount table, found from
// the path's text alone, so that nothing touches a location that may be what hangs. Every share
// in GVfs's FUSE folder is a disk of its own (its folder there), since one frozen server must not
// hold the others. "/" for a path no mount point holds (a relative one, or an empty table).
class DiskTable {
public:
    DiskTable() = default;
    explicit DiskTable(std::vector<Mount> const& mounts);

    std::string disk_of(std::string_view path) const;
    // True when `path`, a path without links, is known to be a folder from the table alone: a
    // mount point (or a folder on the way to one, since a mount point's path has no links), or a
    // share in GVfs's folder. A walk takes such a name without looking it up, so that it enters
    // another disk only among that disk's calls.
    bool is_known_folder(std::string_view path) const;
    // True when `disk`, as disk_of names it, is a whole mount rather than a share of GVfs's folder,
    // whose shares all lie in one mount.
    bool is_whole_mount(std::string_view disk) const;

private:
    struct Point {
        std::string path;
        std::vector<std::string> parts;
        bool gvfs { false };
    };
    // The deepest mount points first; of two at one place, the later mount, which hides the other.
    std::vector<Point> m_points;
};

// The disk table of this process's mounts, kept current without a timer: the kernel marks the
// open mountinfo file when the mounts change (poll reports POLLPRI), and the next look-up reads
// the table again. Safe to use from any thread.
class MountIndex {
public:
    explicit MountIndex(std::string const& mountinfo_path = "/proc/self/mountinfo");
    MountIndex(MountIndex const&) = delete;
    MountIndex& operator=(MountIndex const&) = delete;

    std::string disk_of(std::string_view path);
    // The table as it is now, which stays as it is for its holder.
    std::shared_ptr<DiskTable const> table();

    // The index of the process's own mount table, made at its first use.
    static MountIndex& of_process();

private:
    void read_locked();

    std::mutex m_mutex;
    Fd m_file;
    std::shared_ptr<DiskTable const> m_table;
};

}
