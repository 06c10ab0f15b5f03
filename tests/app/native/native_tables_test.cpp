#include "app/native/eject.h"
#include "app/native/mount_address.h"
#include "core/remote/registry.h"

#include <gtest/gtest.h>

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
    auto mount = [](char const* source, char const* type) {
        places::Mount m;
        m.name = source;
        m.file_system = type;
        m.mount_point = "/mnt/x";
        return m;
    };
    auto const usb = mount("/dev/sdb1", "vfat");
    auto const image = mount("/dev/loop3", "iso9660");
    auto const nfs = mount("server:/export", "nfs4");
    auto const cifs = mount("//nas/share", "cifs");
    auto const sshfs = mount("ann@host:", "fuse.sshfs");
    auto const unmount = [](char const* device) {
        return std::vector<std::string> { "udisksctl", "unmount", "--no-user-interaction", std::string("--block-device=") + device };
    };
    char const* fusermount = ::access("/usr/bin/fusermount3", X_OK) == 0 ? "fusermount3" : "fusermount";
    struct Case {
        char const* label;
        places::Mount const* mount;
        bool gvfs;
        std::optional<std::string> drive;
        Steps expected;
    };
    Case const cases[] = {
        { "fixed disk", &usb, false, std::nullopt, { unmount("/dev/sdb1") } },
        { "removable drive", &usb, false, "/dev/sdb",
            { unmount("/dev/sdb1"), { "udisksctl", "power-off", "--no-user-interaction", "--block-device=/dev/sdb" } } },
        { "loop image", &image, false, std::nullopt,
            { unmount("/dev/loop3"), { "udisksctl", "loop-delete", "--no-user-interaction", "--block-device=/dev/loop3" } } },
        { "nfs", &nfs, false, std::nullopt, { { "umount", "--", "/mnt/x" } } },
        { "cifs", &cifs, false, std::nullopt, { { "umount", "--", "/mnt/x" } } },
        { "sshfs", &sshfs, false, std::nullopt, { { fusermount, "-u", "--", "/mnt/x" } } },
        { "gvfs share", nullptr, true, std::nullopt, { { "gio", "mount", "-u", "--", "/mnt/x" } } },
        { "nothing mounted", nullptr, false, std::nullopt, { } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(eject_commands(c.mount, "/mnt/x", c.gvfs, c.drive), c.expected);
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
