/*
 * Checks on real files that rename_exchange swaps two names in one call, whatever kind of item
 * each one is, and that a failed call leaves both names as they were.
 */
#include "core/util/rename_exchange.h"

#include "tests/support/temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace korvel {
namespace {

// Answers an empty text for a file that cannot be opened, so the contents compared here are never
// empty.
std::string read_all(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RenameExchange, SwapsAFileAndAFolder)
{
    test::TempDir dir;
    dir.write_file("a", "file");
    dir.make_dir("b");
    dir.write_file("b/inner", "kept");
    ASSERT_EQ(rename_exchange(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "b").c_str()), 0);
    EXPECT_EQ(read_all(dir / "b"), "file");
    // The folder moves with what it holds, so "inner" is now found under "a".
    EXPECT_EQ(read_all(dir / "a/inner"), "kept");
}

TEST(RenameExchange, AMissingNameAnswersItsErrorAndMovesNothing)
{
    test::TempDir dir;
    dir.write_file("a", "file");
    // The error number is the return value itself, with 0 for success.
    EXPECT_EQ(rename_exchange(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "gone").c_str()), ENOENT);
    EXPECT_EQ(read_all(dir / "a"), "file");
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    // A missing name must not pass for a system that cannot exchange names.
    EXPECT_FALSE(exchange_unsupported(ENOENT));
}

}
}
