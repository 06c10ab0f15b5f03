/*
 * Checks how paths are matched to the disks that hold them. The DiskTable tests feed made-up mount
 * lines through parse_mountinfo, so they need no real mounts and the paths need not exist. The
 * MountIndex test mounts a real tmpfs in a mount namespace of its own and is skipped where that is
 * not possible.
 */
#include "core/places/mount_index.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::places;

namespace {

// Builds one line in the format of /proc/self/mountinfo, with the id doubling as the minor device
// number: id 2 on /home gives "2 1 0:2 / /home rw - ext4 /dev/sda2 rw". Nothing is escaped here,
// so a space in the mount point has to be passed as \040.
std::string line(unsigned id, std::string const& point, std::string const& type, std::string const& source)
{
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point + " rw - " + type + " " + source + " rw\n";
}

}

TEST(DiskTable, APathBelongsToTheDeepestMountAboveItAndEachGvfsShareIsADiskOfItsOwn)
{
    auto text = line(1, "/", "ext4", "/dev/sda1") + line(2, "/home", "ext4", "/dev/sda2")
        + line(3, "/mnt/usb", "vfat", "/dev/sdb1") + line(4, "/mnt/usb2", "vfat", "/dev/sdc1")
        + line(5, "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse")
        + line(6, "/media/with\\040space", "ext4", "/dev/sdd1");
    DiskTable table(parse_mountinfo(text));
    struct Case {
        char const* label;
        char const* path;
        char const* disk;
    };
    // Matching goes by whole path steps after the path is tidied: /homework/a is not under /home,
    // and /mnt/x/../usb2/y becomes /mnt/usb2/y. Below the GVfs folder the first step names the
    // disk, so two shares of one mount stay apart. Whatever no other mount holds falls to "/".
    Case const cases[] = {
        { "the root itself", "/", "/" },
        { "a file on the root disk", "/etc/hosts", "/" },
        { "a mount point itself", "/home", "/home" },
        { "below a mount point", "/home/user/notes.txt", "/home" },
        { "a name that only starts like a mount point", "/homework/a", "/" },
        { "the deeper of two mount points", "/mnt/usb2/a", "/mnt/usb2" },
        { "a trailing slash", "/home/", "/home" },
        { "doubled slashes and dot steps", "//home/./user//x", "/home" },
        { "a dot-dot step out of a mount", "/home/../etc/x", "/" },
        { "a dot-dot step into a mount", "/mnt/x/../usb2/y", "/mnt/usb2" },
        { "an escaped mount point", "/media/with space/photo.jpg", "/media/with space" },
        { "a GVfs share", "/run/user/1000/gvfs/smb-share:server=a,share=b/docs/x", "/run/user/1000/gvfs/smb-share:server=a,share=b" },
        { "another GVfs share", "/run/user/1000/gvfs/sftp:host=c/y", "/run/user/1000/gvfs/sftp:host=c" },
        { "GVfs's folder itself", "/run/user/1000/gvfs", "/run/user/1000/gvfs" },
        { "a relative path", "notes.txt", "/" },
        { "an empty path", "", "/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(table.disk_of(c.path), c.disk);
    }
    // A table without mounts still answers with the root.
    EXPECT_EQ(DiskTable().disk_of("/home/x"), "/");
}

TEST(DiskTable, KnowsAsFoldersTheMountPointsTheFoldersOnTheirWayAndGvfsShares)
{
    auto text = line(1, "/", "ext4", "/dev/sda1") + line(2, "/mnt/usb", "vfat", "/dev/sdb1")
        + line(3, "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse");
    DiskTable table(parse_mountinfo(text));
    struct Case {
        char const* path;
        bool known;
    };
    // /mnt is known only because /mnt/usb lies below it. A folder inside a disk, such as
    // /mnt/usb/photos, is not, as the mount list alone cannot tell whether it exists.
    Case const cases[] = {
        { "/", true },
        { "/mnt", true },
        { "/mnt/usb", true },
        { "/mnt/usb/photos", false },
        { "/mnt/other", false },
        { "/home", false },
        { "/run/user/1000/gvfs/smb-share:server=a,share=b", true },
        { "/run/user/1000/gvfs/smb-share:server=a,share=b/docs", false },
        { "mnt", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(table.is_known_folder(c.path), c.known);
    }
}

TEST(MountIndex, SeesAMountAndAnUnmountAtTheNextLookUp)
{
    if (auto why = test::enter_own_mount_namespace(); !why.empty())
        GTEST_SKIP() << why;
    test::TempDir folder;
    MountIndex index;
    auto inside = folder / "disk/photo.jpg";
    // Taken before mounting, because the disk that holds the temporary folder differs between
    // machines.
    auto before = index.disk_of(inside);
    {
        std::string why;
        auto mounted = test::TmpfsMount::create(folder / "disk", "1m", why);
        if (!mounted)
            GTEST_SKIP() << why;
        EXPECT_EQ(index.disk_of(inside), folder / "disk");
    }
    // Leaving the block ended the mount. The same index is asked throughout with no call to
    // refresh it, so it has to notice both changes itself.
    EXPECT_EQ(index.disk_of(inside), before);
}
