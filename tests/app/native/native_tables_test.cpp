#include "app/native/eject.h"
#include "app/native/mount_address.h"
#include "core/remote/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvel::native {
namespace {

std::string busy(std::string const& name)
{
    return "The disk \u201C" + name + "\u201D wasn\u2019t ejected because one or more programs may be using it.";
}

TEST(Eject, MapsToolOutputToMessages)
{
    struct Case {
        char const* out;
        char const* err;
        std::string expected;
    };
    std::vector<Case> cases {
        { "", "Error unmounting /dev/sdb1: target is BuSy", busy("Backup") },
        { "still in use", "", busy("Backup") },
        { "", "a dissenter", busy("Backup") },
        { "", "being used by x", busy("Backup") },
        { " \n", "\t", "The disk \u201CBackup\u201D couldn\u2019t be ejected." },
        { "Not ", "authorized\n", "The disk \u201CBackup\u201D couldn\u2019t be ejected. Not authorized" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(eject_failure_message("Backup", c.out, c.err), c.expected) << c.out << c.err;
}

TEST(Eject, NamesTheDisk)
{
    EXPECT_EQ(disk_name("/media/user/Backup"), "Backup");
    EXPECT_EQ(disk_name("/media/user/Backup/"), "Backup");
    EXPECT_EQ(disk_name("/"), "/");
}

TEST(Eject, AnUnmountedPathFailsWithoutRunningAnything)
{
    auto result = eject_blocking("/no/such/mount");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "The disk \u201Cmount\u201D couldn\u2019t be ejected. No disk is mounted there.");
}

TEST(Eject, UnmountsEachKindOfMountWithItsOwnTool)
{
    using Steps = std::vector<std::vector<std::string>>;
    // id, device numbers, root, mount point, type, source, as /proc/self/mountinfo lists them.
    auto const mounts = places::parse_mountinfo(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "2 1 8:17 / /mnt/x rw - vfat /dev/sdb1 rw\n"
        "3 1 7:3 / /mnt/image rw - iso9660 /dev/loop3 ro\n"
        "4 1 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "5 1 0:51 / /mnt/cifs rw - cifs //nas/share rw\n"
        "6 1 0:52 / /mnt/sshfs rw - fuse.sshfs ann@host: rw\n"
        "7 1 254:0 /home/ann/stuff /mnt/bind rw - ext4 /dev/vda rw\n"
        "8 1 8:33 / /mnt/twice rw - ext4 /dev/sdc1 rw\n"
        "9 1 8:33 / /media/ann/twice rw - ext4 /dev/sdc1 rw\n");
    auto at = [&](char const* point) -> places::Mount const& {
        for (auto const& mount : mounts) {
            if (mount.mount_point == point)
                return mount;
        }
        throw std::logic_error(point);
    };
    auto const unmount = [](char const* device) {
        return std::vector<std::string> { "udisksctl", "unmount", "--no-user-interaction", std::string("--block-device=") + device };
    };
    auto const umount = [](char const* point) { return std::vector<std::string> { "umount", "--", point }; };
    char const* fusermount = ::access("/usr/bin/fusermount3", X_OK) == 0 ? "fusermount3" : "fusermount";
    struct Case {
        char const* label;
        char const* point;
        std::optional<std::string> drive;
        Steps expected;
    };
    Case const cases[] = {
        { "fixed disk", "/mnt/x", std::nullopt, { unmount("/dev/sdb1") } },
        { "removable drive", "/mnt/x", "/dev/sdb",
            { unmount("/dev/sdb1"), { "udisksctl", "power-off", "--no-user-interaction", "--block-device=/dev/sdb" } } },
        { "loop image", "/mnt/image", std::nullopt,
            { unmount("/dev/loop3"), { "udisksctl", "loop-delete", "--no-user-interaction", "--block-device=/dev/loop3" } } },
        { "nfs", "/mnt/nfs", std::nullopt, { umount("/mnt/nfs") } },
        { "cifs", "/mnt/cifs", std::nullopt, { umount("/mnt/cifs") } },
        { "sshfs", "/mnt/sshfs", std::nullopt, { { fusermount, "-u", "--", "/mnt/sshfs" } } },
        // udisks would unmount the device, the system disk: only this mount point goes.
        { "bind mount of a folder of the system disk", "/mnt/bind", std::nullopt, { umount("/mnt/bind") } },
        { "a device mounted twice", "/mnt/twice", "/dev/sdc", { umount("/mnt/twice") } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(eject_commands(mounts, at(c.point), c.drive), c.expected);
    }
}

TEST(MountAddress, RefusesWhatIsNoServerAddress)
{
    for (std::string url : { "smb:/host", "smb://[::1/share", "smb://host:99999/s", "smb://host:x/s",
             "smb://host:/s", "smb:///share", "smb://user@/share", "smb://host/a%2Fb", "smb://host/s/..",
             "smb://host/s/%2e%2e/x", "smb://host/s%00x" }) {
        auto read = read_mount_address(url);
        ASSERT_TRUE(read.is_error()) << url;
        EXPECT_EQ(read.error().message(), "\u201C" + url + "\u201D is not a server address");
    }
    auto ftp = read_mount_address("FTP://host/x");
    ASSERT_TRUE(ftp.is_error());
    EXPECT_EQ(ftp.error().message(), "Korvel can\u2019t connect to \u201Cftp\u201D servers.");
}

TEST(MountAddress, RefusesAPasswordInTheUserPart)
{
    for (std::string url : { "smb://bob:secret@nas/share", "smb://bob%3Asecret@nas/share", "https://u%3apw@dav/x",
             "afp://a@b:c@host" }) {
        auto read = read_mount_address(url);
        ASSERT_TRUE(read.is_error()) << url;
        EXPECT_EQ(read.error().message(), remote::password_in_location_text) << url;
    }
}

TEST(MountAddress, ReadsHostShareAndFolders)
{
    struct Case {
        char const* url;
        char const* scheme;
        char const* host;
        char const* share;
        std::vector<std::string> rest;
    };
    std::vector<Case> cases {
        { "SMB://user@nas/My%20Share/a%20b/c/", "smb", "nas", "My Share", { "a b", "c" } },
        { "smb://[fe80::1]:445/s", "smb", "fe80::1", "s", { } },
        { "https://a@web.example:+8443//dav//x", "https", "web.example", "dav", { "x" } },
        { "afp://host", "afp", "host", "", { } },
        { "smb://host/100%/%4", "smb", "host", "100%", { "%4" } },
    };
    for (auto const& c : cases) {
        auto read = read_mount_address(c.url);
        ASSERT_FALSE(read.is_error()) << c.url << ": " << read.error().message();
        EXPECT_EQ(read.value().scheme, c.scheme) << c.url;
        EXPECT_EQ(read.value().host, c.host) << c.url;
        EXPECT_EQ(read.value().share, c.share) << c.url;
        EXPECT_EQ(read.value().rest, c.rest) << c.url;
    }
}

TEST(MountAddress, PercentDecodingKeepsStrayPercents)
{
    EXPECT_EQ(percent_decode("a%20b%2"), "a b%2");
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
    EXPECT_EQ(percent_decode("%ff"), "\uFFFD");
}

}
}
