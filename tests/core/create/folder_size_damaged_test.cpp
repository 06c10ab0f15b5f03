// Folder sizes on a real ext4 file system damaged with debugfs (tests/support/damaged_ext4.h).

#include "core/create/folder_size.h"

#include "tests/support/damaged_ext4.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

class DamagedFolderSizeChild : public test::DamagedExt4 { };

}

KORVEL_CHILD_TEST(DamagedFolderSize, AFileWhoseInodeCannotBeReadCountsAsOneFileOfUnknownSize)

TEST_F(DamagedFolderSizeChild, AFileWhoseInodeCannotBeReadCountsAsOneFileOfUnknownSize)
{
    auto size = create::folder_size(mounted() + "/d");
    ASSERT_OK(size);
    // Every file but the damaged one adds its size: file n holds n bytes.
    std::uint64_t bytes = 0;
    for (int number = 1; number <= file_count; ++number)
        bytes += file_name(number) == damaged ? 0 : std::uint64_t(number);
    EXPECT_EQ(size.value().files, std::uint64_t(file_count));
    EXPECT_EQ(size.value().bytes, bytes);
    EXPECT_EQ(size.value().folders, 0u);
}
