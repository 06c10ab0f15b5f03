/*
 * Finds the disk of a path by comparing path components with a sorted list of mount points. The
 * index holds an immutable table behind a shared pointer: a look-up takes the mutex, polls the
 * open mountinfo file, replaces the table if the mounts changed, and searches after the lock is
 * released.
 */
#include "core/places/mount_index.h"

#include "core/places/places.h"
#include "core/util/path.h"
#include "core/util/read_whole.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace korvel::places {

namespace {

std::string joined(std::vector<std::string_view> const& parts, std::size_t count)
{
    std::string path;
    for (std::size_t index = 0; index < count; ++index) {
        path += '/';
        path += parts[index];
    }
    return path.empty() ? "/" : path;
}

}

DiskTable::DiskTable(std::vector<Mount> const& mounts)
{
    // The later mounts first, so that the sort by depth, which keeps that order, puts a mount that
    // hides another before it.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) {
        // The path is rebuilt from the parts, so it has the same spelling as the names disk_of
        // joins and is_whole_mount can compare plain strings.
        Point point;
        auto parts = lexical_parts(mount->mount_point);
        point.parts.assign(parts.begin(), parts.end());
        point.path = joined(parts, parts.size());
        point.gvfs = is_gvfs_mount(*mount);
        m_points.push_back(std::move(point));
    }
    std::stable_sort(m_points.begin(), m_points.end(),
        [](Point const& a, Point const& b) { return a.parts.size() > b.parts.size(); });
}

std::string DiskTable::disk_of(std::string_view path) const
{
    if (path.empty() || path.front() != '/')
        return "/";
    auto parts = lexical_parts(path);
    for (auto const& point : m_points) {
        // The size test also keeps std::equal from reading past the end of the path's parts. Whole
        // components are compared, so /mnt/a does not hold /mnt/ab.
        if (point.parts.size() > parts.size()
            || !std::equal(point.parts.begin(), point.parts.end(), parts.begin()))
            continue;
        // With GVfs at /run/user/1000/gvfs (4 parts), a path with 6 parts gives its first 5, the
        // share's folder. The GVfs folder itself falls through to its own path.
        if (point.gvfs && parts.size() > point.parts.size())
            return joined(parts, point.parts.size() + 1);
        return point.path;
    }
    return "/";
}

bool DiskTable::is_whole_mount(std::string_view disk) const
{
    return std::any_of(m_points.begin(), m_points.end(), [&](Point const& point) { return point.path == disk; });
}

bool DiskTable::is_known_folder(std::string_view path) const
{
    if (path.empty() || path.front() != '/')
        return false;
    auto parts = lexical_parts(path);
    for (auto const& point : m_points) {
        // Only the common length is compared, so the test passes whether the path lies above the
        // mount point or below it.
        auto above = std::min(parts.size(), point.parts.size());
        if (!std::equal(point.parts.begin(), point.parts.begin() + static_cast<std::ptrdiff_t>(above), parts.begin()))
            continue;
        if (parts.size() <= point.parts.size() || (point.gvfs && parts.size() == point.parts.size() + 1))
            return true;
    }
    return false;
}

MountIndex::MountIndex(std::string const& mountinfo_path)
    : m_file(::open(mountinfo_path.c_str(), O_RDONLY | O_CLOEXEC))
    , m_table(std::make_shared<DiskTable const>())
{
    // No lock is needed here, since no other thread can have the object yet.
    read_locked();
}

std::string MountIndex::disk_of(std::string_view path)
{
    return table()->disk_of(path);
}

std::shared_ptr<DiskTable const> MountIndex::table()
{
    std::lock_guard lock(m_mutex);
    if (m_file) {
        // The kernel tells each open mountinfo file once of a change since it last asked.
        pollfd changed { m_file.get(), POLLPRI, 0 };
        if (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)) != 0)
            read_locked();
    }
    return m_table;
}

void MountIndex::read_locked()
{
    // The read position is at the end after an earlier read. If the seek or the read fails, the
    // table already held stays in use.
    if (!m_file || ::lseek(m_file.get(), 0, SEEK_SET) != 0)
        return;
    auto text = read_whole(m_file.get());
    if (!text)
        return;
    m_table = std::make_shared<DiskTable const>(parse_mountinfo(*text));
}

MountIndex& MountIndex::of_process()
{
    // Never destroyed: pool threads may still look up disks while the process exits.
    static auto* index = new MountIndex();
    return *index;
}

}
