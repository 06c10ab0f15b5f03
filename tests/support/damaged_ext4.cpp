#include "tests/support/damaged_ext4.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/sshd.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

namespace korvel::test {

namespace {

bool executable(char const* path) { return ::access(path, X_OK) == 0; }

}

std::string DamagedExt4::file_name(int number)
{
    char name[8];
    std::snprintf(name, sizeof name, "f%02d", number);
    return name;
}

void DamagedExt4::SetUp()
{
    ChildCase::SetUp();
    if (IsSkipped())
        return;
    for (char const* tool : { "/sbin/mkfs.ext4", "/sbin/e2fsck", "/sbin/debugfs", "/bin/mount" }) {
        if (!executable(tool))
            GTEST_SKIP() << "needs " << tool << " (e2fsprogs, mount)";
    }
    // The mount belongs to this thread's namespace alone; the cases read it on this thread.
    if (auto why = enter_own_mount_namespace(); !why.empty())
        GTEST_SKIP() << why;
    folder.make_dir("source");
    folder.make_dir("source/d");
    for (int number = 1; number <= file_count; ++number)
        folder.write_file("source/d/" + file_name(number), std::string(number, 'x'));
    folder.make_dir("source/many");
    // Names long enough for an indexed folder of many 1 KiB blocks.
    for (int number = 1; number <= many_count; ++number)
        folder.write_file("source/many/a-name-long-enough-to-fill-blocks-" + std::to_string(number), "");
    auto image = folder / "disk.img";
    ASSERT_TRUE(run_quietly({ "/sbin/mkfs.ext4", "-q", "-F", "-b", "1024", "-O", "metadata_csum", "-d",
        folder / "source", image, "8M" }));
    // Indexes the large folder (exit status 1: the file system was changed).
    ASSERT_TRUE(run_quietly({ "/bin/sh", "-c", "/sbin/e2fsck -fyD \"$0\" >/dev/null 2>&1; [ $? -le 1 ]", image }));
    ASSERT_TRUE(run_quietly({ "/sbin/debugfs", "-w", "-R", std::string("sif /d/") + damaged + " checksum 0x1234", image }));
    ASSERT_TRUE(run_quietly({ "/sbin/debugfs", "-w", "-R", "zap_block -f /many -o 40 -l 8 -p 0x55 3", image }));
    folder.make_dir("mounted");
    if (!run_quietly({ "/bin/mount", "-o", "loop,ro,errors=continue", "--", image, mounted() }))
        GTEST_SKIP() << "the image could not be loop-mounted here";
    m_mounted = true;
}

void DamagedExt4::TearDown()
{
    // Before the folder goes: removing it through the mount would reach into the image.
    if (m_mounted)
        ::umount2(mounted().c_str(), MNT_DETACH);
    ChildCase::TearDown();
}

}
