// Listings of a real ext4 file system, loop-mounted in a mount namespace of the test's own and
// damaged with debugfs: in one folder a file's inode (its checksum spoiled), whose metadata then
// cannot be read ("Bad message") though the file is there; in another a block of the folder's own
// names, so that reading the folder breaks off part of the way through.

#include "core/local/local_fs.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

using namespace korvel;

namespace {

constexpr int file_count = 50;
constexpr char const* damaged = "f07";
// Enough long names for an indexed folder of many 1 KiB blocks.
constexpr int many_count = 600;

bool executable(char const* path) { return ::access(path, X_OK) == 0; }

std::string file_name(int number)
{
    char name[8];
    std::snprintf(name, sizeof name, "f%02d", number);
    return name;
}

class DamagedExt4 : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (char const* tool : { "/sbin/mkfs.ext4", "/sbin/e2fsck", "/sbin/debugfs", "/bin/mount" }) {
            if (!executable(tool))
                GTEST_SKIP() << "needs " << tool << " (e2fsprogs, mount)";
        }
        // The mount belongs to this thread's namespace alone; the listings below run on this thread.
        if (auto why = test::enter_own_mount_namespace(); !why.empty())
            GTEST_SKIP() << why;
        folder.make_dir("source");
        folder.make_dir("source/d");
        for (int number = 1; number <= file_count; ++number)
            folder.write_file("source/d/" + file_name(number), std::string(number, 'x'));
        folder.make_dir("source/many");
        for (int number = 1; number <= many_count; ++number)
            folder.write_file("source/many/a-name-long-enough-to-fill-blocks-" + std::to_string(number), "");
        auto image = folder / "disk.img";
        ASSERT_TRUE(test::run_quietly({ "/sbin/mkfs.ext4", "-q", "-F", "-b", "1024", "-O", "metadata_csum", "-d",
            folder / "source", image, "8M" }));
        // Indexes the large folder (exit status 1: the file system was changed).
        ASSERT_TRUE(test::run_quietly({ "/bin/sh", "-c", "/sbin/e2fsck -fyD \"$0\" >/dev/null 2>&1; [ $? -le 1 ]", image }));
        ASSERT_TRUE(test::run_quietly({ "/sbin/debugfs", "-w", "-R", std::string("sif /d/") + damaged + " checksum 0x1234", image }));
        ASSERT_TRUE(test::run_quietly({ "/sbin/debugfs", "-w", "-R", "zap_block -f /many -o 40 -l 8 -p 0x55 3", image }));
        folder.make_dir("mounted");
        if (!test::run_quietly({ "/bin/mount", "-o", "loop,ro,errors=continue", "--", image, folder / "mounted" }))
            GTEST_SKIP() << "the image could not be loop-mounted here";
        m_mounted = true;
    }

    void TearDown() override
    {
        // Before the folder goes: removing it through the mount would reach into the image.
        if (m_mounted)
            ::umount2((folder / "mounted").c_str(), MNT_DETACH);
    }

    test::TempDir folder;

private:
    bool m_mounted { false };
};

}

TEST_F(DamagedExt4, AFileWhoseInodeCannotBeReadIsListedWithItsSizeAndDatesUnknown)
{
    auto path = folder / "mounted/d";
    struct stat own { };
    ASSERT_NE(::lstat((path + "/" + damaged).c_str(), &own), 0) << "the inode is not damaged";
    ASSERT_EQ(errno, EBADMSG) << std::strerror(errno);

    auto listed = LocalFs::list_blocking(path);
    ASSERT_OK(listed);
    std::map<std::string, Entry> by_name;
    for (auto& entry : listed.release_value())
        by_name.emplace(entry.name, std::move(entry));
    ASSERT_EQ(by_name.size(), std::size_t(file_count));
    for (int number = 1; number <= file_count; ++number) {
        auto name = file_name(number);
        SCOPED_TRACE(name);
        ASSERT_EQ(by_name.count(name), 1u);
        auto const& entry = by_name.at(name);
        EXPECT_EQ(entry.path, path + "/" + name);
        if (name == damaged) {
            EXPECT_EQ(entry.kind, EntryKind::Other);
            EXPECT_EQ(entry.size, 0u);
            EXPECT_EQ(entry.modified, std::nullopt);
            EXPECT_EQ(entry.created, std::nullopt);
            continue;
        }
        EXPECT_EQ(entry.kind, EntryKind::File);
        EXPECT_EQ(entry.size, std::uint64_t(number));
        EXPECT_NE(entry.modified, std::nullopt);
    }
}

TEST_F(DamagedExt4, AFolderWhoseNamesBreakOffFailsRatherThanListingAPart)
{
    auto path = folder / "mounted/many";
    auto listed = LocalFs::list_blocking(path);
    ASSERT_TRUE(listed.is_error()) << "listed " << listed.value().size() << " of " << many_count << " items";
    EXPECT_EQ(listed.error().kind(), ErrorKind::Io) << listed.error().message();
    EXPECT_EQ(listed.error().path(), path);
    ASSERT_TRUE(listed.error().io_error());
    EXPECT_EQ(listed.error().io_error()->code(), EBADMSG);
}
