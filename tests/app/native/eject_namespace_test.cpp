// Eject for real in a mount namespace of the test's own, against a recording udisksctl (and
// umount) placed first on PATH: what it unmounts is the volume's mount point, never the device
// that a bind mount shares with the system disk, and a tool that only says it unmounted is no
// success. Each case runs in a process of its own, which alone enters the namespace.

#include "app/native/eject.h"
#include "core/places/mount_table.h"
#include "core/util/process.h"

#include "tests/support/child_case.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace korvel;

namespace {

bool is_mounted(std::string const& point)
{
    for (auto const& mount : places::read_mounts()) {
        if (mount.mount_point == point)
            return true;
    }
    return false;
}

class EjectInNamespaceChild : public test::ChildCase {
protected:
    void SetUp() override
    {
        ChildCase::SetUp();
        if (IsSkipped())
            return;
        // Nothing mounted here reaches the machine's mounts, and all of it goes with the test.
        if (auto why = test::enter_own_mount_namespace(); !why.empty())
            GTEST_SKIP() << why;
        folder.make_dir("bin");
        stub("udisksctl");
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        ::setenv("PATH", (folder / "bin:" + m_path).c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_path.empty())
            ::setenv("PATH", m_path.c_str(), 1);
        // Before the folder goes: removing it through a mount still in place would remove what
        // the mount shows.
        for (auto it = m_mounted.rbegin(); it != m_mounted.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        ChildCase::TearDown();
    }

    // A tool that writes its arguments to calls.log and says it succeeded, doing nothing.
    void stub(std::string const& name)
    {
        auto path = folder / "bin/" + name;
        std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << folder / "calls.log" << "'\nexit 0\n";
        ::chmod(path.c_str(), 0755);
    }
    std::string calls() const { return test::read_file(folder / "calls.log"); }

    // Binds a folder of the test's own, on the disk that holds the temporary folder, at `to`: the
    // disk is then mounted twice, as "/" and a bind mount of a folder of the system disk are.
    void bind(std::string const& to)
    {
        folder.make_dir("source");
        folder.make_dir(to);
        auto point = folder / to;
        ASSERT_EQ(::mount((folder / "source").c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        m_mounted.push_back(point);
        for (auto const& mount : places::read_mounts()) {
            if (mount.mount_point == point && !mount.name.starts_with("/dev/"))
                GTEST_SKIP() << "the temporary folder is on " << mount.name << ", no disk device";
        }
    }
    void mounted(std::string const& point) { m_mounted.push_back(point); }

    test::TempDir folder;

private:
    std::string m_path;
    std::vector<std::string> m_mounted;
};

}

KORVEL_CHILD_TEST(EjectInNamespace, ABindMountOfTheSystemDiskUnmountsItsMountPointOnly)
KORVEL_CHILD_TEST(EjectInNamespace, AToolThatLeavesTheVolumeMountedIsAFailure)
KORVEL_CHILD_TEST(EjectInNamespace, ADeviceMountedOnlyThereGoesToUdisks)

TEST_F(EjectInNamespaceChild, ABindMountOfTheSystemDiskUnmountsItsMountPointOnly)
{
    bind("bind");
    if (IsSkipped())
        return;
    auto result = native::eject_blocking(folder / "bind");
    EXPECT_FALSE(result.is_error()) << result.error().message();
    EXPECT_EQ(calls(), "") << "udisks was asked to act on the whole device";
    EXPECT_FALSE(is_mounted(folder / "bind"));
}

TEST_F(EjectInNamespaceChild, AToolThatLeavesTheVolumeMountedIsAFailure)
{
    stub("umount");
    bind("bind");
    if (IsSkipped())
        return;
    auto result = native::eject_blocking(folder / "bind");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "The disk \u201Cbind\u201D couldn\u2019t be ejected. It is still mounted.");
    EXPECT_EQ(calls(), "umount -- " + folder / "bind" + "\n");
    EXPECT_TRUE(is_mounted(folder / "bind"));
}

TEST_F(EjectInNamespaceChild, ADeviceMountedOnlyThereGoesToUdisks)
{
    auto image = folder / "disk.img";
    std::ofstream(image).close();
    ASSERT_EQ(::truncate(image.c_str(), 4 << 20), 0);
    auto made = run_tool({ "mkfs.ext2", "-q", "-F", image });
    if (made.is_error() || made.value().status != 0)
        GTEST_SKIP() << "mkfs.ext2 cannot make a disk image here";
    folder.make_dir("disk");
    auto mounted = run_tool({ "mount", "-o", "loop", "--", image, folder / "disk" });
    if (mounted.is_error() || mounted.value().status != 0)
        GTEST_SKIP() << "no loop device can be mounted here: " << (mounted.is_error() ? mounted.error().message() : mounted.value().err);
    this->mounted(folder / "disk");
    std::string device;
    for (auto const& mount : places::read_mounts()) {
        if (mount.mount_point == folder / "disk")
            device = mount.name;
    }
    ASSERT_TRUE(device.starts_with("/dev/loop")) << device;

    auto result = native::eject_blocking(folder / "disk");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "The disk \u201Cdisk\u201D couldn\u2019t be ejected. It is still mounted.");
    EXPECT_EQ(calls(), "udisksctl unmount --no-user-interaction --block-device=" + device + "\n");
}
