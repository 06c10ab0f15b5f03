// Listings of a real ext4 file system damaged with debugfs (tests/support/damaged_ext4.h): a file
// whose inode cannot be read, and a folder whose names break off part of the way through.

#include "core/local/local_fs.h"

#include "tests/support/damaged_ext4.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

using namespace korvel;

namespace {

// Adds nothing to the shared fixture but a suite name. The two lines below name the same tests
// under that name without "Child".
class DamagedListingChild : public test::DamagedExt4 { };

}

KORVEL_CHILD_TEST(DamagedListing, AFileWhoseInodeCannotBeReadIsListedWithItsSizeAndDatesUnknown)
KORVEL_CHILD_TEST(DamagedListing, AFolderWhoseNamesBreakOffFailsRatherThanListingAPart)

TEST_F(DamagedListingChild, AFileWhoseInodeCannotBeReadIsListedWithItsSizeAndDatesUnknown)
{
    auto path = mounted() + "/d";
    struct stat own { };
    // Makes sure that the damage really shows: if the inode could be read, the rest would prove
    // nothing.
    ASSERT_NE(::lstat((path + "/" + damaged).c_str(), &own), 0) << "the inode is not damaged";
    ASSERT_EQ(errno, EBADMSG) << std::strerror(errno);

    auto listed = LocalFs::list_blocking(path);
    ASSERT_OK(listed);
    std::map<std::string, Entry> by_name;
    // The pair copies the name into its key before it moves the entry, so the key is not left
    // empty.
    for (auto& entry : listed.release_value())
        by_name.emplace(entry.name, std::move(entry));
    // The damaged file counts too: one bad inode may neither fail the listing nor drop the item.
    ASSERT_EQ(by_name.size(), std::size_t(file_count));
    for (int number = 1; number <= file_count; ++number) {
        auto name = file_name(number);
        SCOPED_TRACE(name);
        ASSERT_EQ(by_name.count(name), 1u);
        auto const& entry = by_name.at(name);
        EXPECT_EQ(entry.path, path + "/" + name);
        // The name comes from the folder and is still known; what the inode would have told is
        // left at Other, zero and none.
        if (name == damaged) {
            EXPECT_EQ(entry.kind, EntryKind::Other);
            EXPECT_EQ(entry.size, 0u);
            EXPECT_EQ(entry.modified, std::nullopt);
            EXPECT_EQ(entry.created, std::nullopt);
            continue;
        }
        EXPECT_EQ(entry.kind, EntryKind::File);
        // File number 3 is 3 bytes long. Numbers start at 1, so no sound file has the size 0 that
        // stands for unknown.
        EXPECT_EQ(entry.size, std::uint64_t(number));
        EXPECT_NE(entry.modified, std::nullopt);
    }
}

TEST_F(DamagedListingChild, AFolderWhoseNamesBreakOffFailsRatherThanListingAPart)
{
    auto path = mounted() + "/many";
    auto listed = LocalFs::list_blocking(path);
    // Names read before the break must not pass for the whole folder.
    ASSERT_TRUE(listed.is_error()) << "listed " << listed.value().size() << " of " << many_count << " items";
    EXPECT_EQ(listed.error().kind(), ErrorKind::Io) << listed.error().message();
    EXPECT_EQ(listed.error().path(), path);
    ASSERT_TRUE(listed.error().io_error());
    // The system's code has to survive, so that the message can give the real cause.
    EXPECT_EQ(listed.error().io_error()->code(), EBADMSG);
}
