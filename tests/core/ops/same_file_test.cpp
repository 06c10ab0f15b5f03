/*
 * Checks that same_file compares the files behind two paths: other spellings and hard links match,
 * while equal contents and a symbolic link do not.
 */
#include "core/ops/same_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <unistd.h>

using namespace korvel;

TEST(SameFile, ByDeviceAndInodeWithoutFollowingLinks)
{
    test::TempDir temp;
    temp.write_file("a", "x");
    temp.write_file("b", "x");
    ASSERT_EQ(::link((temp / "a").c_str(), (temp / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", (temp / "soft").c_str()), 0);

    EXPECT_TRUE(ops::same_file(temp / "a", temp / "a"));
    EXPECT_TRUE(ops::same_file(temp / "a", temp / "./a"));
    EXPECT_TRUE(ops::same_file(temp / "a", temp / "hard"));
    EXPECT_FALSE(ops::same_file(temp / "a", temp / "b"));
    EXPECT_FALSE(ops::same_file(temp / "a", temp / "soft"));
    EXPECT_FALSE(ops::same_file(temp / "missing", temp / "missing"));
    // The explicit length keeps the NUL inside the string. No path can contain one, so even equal
    // strings are not the same file.
    EXPECT_FALSE(ops::same_file(std::string("a\0b", 3), std::string("a\0b", 3)));
}
