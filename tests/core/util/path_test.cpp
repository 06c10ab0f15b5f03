/*
 * Checks how paths are compared, that a NUL byte is refused, and what run_tool hands back from a
 * child process. The path tests name folders that need not exist, while the run_tool tests start
 * real printf, sh and sleep processes.
 */
#include "core/util/path.h"
#include "core/util/process.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Paths, CompareComponentByComponent)
{
    struct Case {
        char const* a;
        char const* b;
        bool equal;
    };
    // Repeated and trailing slashes and inner "." components do not count, but ".." is not
    // resolved: "/a/../b" differs from "/b". A leading "./" does count.
    Case const cases[] = {
        { "/a/b", "/a/b/", true }, { "/a/b", "/a//b", true }, { "/a/b", "/a/./b", true },
        { "/a/b", "/a/b/.", true }, { "/a/b", "/a/c", false }, { "/a/b", "a/b", false },
        { "/", "//", true }, { "/a/../b", "/b", false }, { "./a", "a", false }, { "", "", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal);
    }
}

TEST(Paths, StartsWithWholeComponentsOnly)
{
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
    EXPECT_TRUE(path_starts_with("/a/b", "/"));
    // "/a/b" is a prefix of this text, but the component "bc" is not "b".
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_FALSE(path_starts_with("/a", "/a/b"));
}

TEST(Paths, NulIsRefusedBeforeAnySystemCall)
{
    EXPECT_FALSE(check_no_nul("/a/b").is_error());
    // The length 4 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "/a".
    auto refused = check_no_nul(std::string("/a\0b", 4));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
}

TEST(RunTool, PassesArgumentsAsItemsWithoutAShell)
{
    // printf reuses its format for each argument left, which gives three items. A shell would have
    // expanded $HOME and run the echo.
    auto result = run_tool({ "printf", "%s|", "a b", "$HOME", ";echo x" });
    ASSERT_FALSE(result.is_error()) << result.error().message();
    EXPECT_EQ(result.value().status, 0);
    EXPECT_EQ(result.value().out, "a b|$HOME|;echo x|");
}

TEST(RunTool, ReportsStatusStandardErrorAndEmptyInput)
{
    // cat returns once its input ends, so the empty output shows that the tool was given no input.
    // A non-zero exit is a result with a status, not an error.
    auto result = run_tool({ "sh", "-c", "cat; echo oops >&2; exit 3" });
    ASSERT_FALSE(result.is_error()) << result.error().message();
    EXPECT_EQ(result.value().status, 3);
    EXPECT_EQ(result.value().out, "");
    EXPECT_EQ(result.value().err, "oops\n");
}

TEST(RunTool, OutputIsLossyUtf8AndMissingToolFails)
{
    // printf turns \351 into the byte 0xE9, which starts a three-byte sequence that never
    // continues, so one U+FFFD replaces it.
    auto result = run_tool({ "printf", "caf\\351" });
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(result.value().out, "caf\uFFFD");
    EXPECT_TRUE(run_tool({ "/nonexistent/korvel-tool" }).is_error());
    // The limit of 100 ms runs out long before the 5 seconds do, and that is answered as an error.
    auto slow = run_tool({ "sleep", "5" }, { .timeout = std::chrono::milliseconds(100) });
    EXPECT_TRUE(slow.is_error());
}
