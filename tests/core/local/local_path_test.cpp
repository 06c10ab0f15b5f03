/*
 * Table-driven checks of the string functions that take local paths apart and put them together:
 * parent, segments and join. The rows set up nothing on disk, and the trace names the failing row
 * while the remaining rows still run.
 */
#include "core/local/local_path.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(LocalPath, Parent)
{
    struct Case {
        char const* path;
        std::optional<std::string> parent;
    };
    // No parent at all (root however spelled, or the empty path) differs from an empty parent,
    // which a lone relative name has. "." parts are skipped, but ".." counts as a name, so "/a/.."
    // gives "/a".
    Case const cases[] = {
        { "/a/b", "/a" }, { "/a/b/", "/a" }, { "/a//b", "/a" }, { "/a/./b", "/a" }, { "/a", "/" },
        { "/a/..", "/a" }, { "a", "" }, { "/", std::nullopt }, { "", std::nullopt }, { "//", std::nullopt },
        { "/.", std::nullopt }, { "/a/.", "/" }, { "a/b", "a" }, { "./a", "." }, { ".", "" }, { "/./a", "/" },
        { "//a", "/" }, { "/a/b/./", "/a" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(local_parent(c.path), c.parent);
    }
}

TEST(LocalPath, Segments)
{
    struct Case {
        char const* path;
        std::vector<Segment> segments;
    };
    // The last path keeps its trailing slash, as in "/Users/me/".
    Case const cases[] = {
        { "/Users/me/Docs", { { "/", "/" }, { "Users", "/Users" }, { "me", "/Users/me" }, { "Docs", "/Users/me/Docs" } } },
        { "/Users/me/", { { "/", "/" }, { "Users", "/Users" }, { "me", "/Users/me/" } } },
        { "/", { { "/", "/" } } },
        { "a/b", { { "", "" }, { "a", "a" }, { "b", "a/b" } } },
        { "/a/..", { { "/", "/" }, { "a", "/a" }, { "/a/..", "/a/.." } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(local_segments(c.path), c.segments);
    }
}

TEST(LocalPath, Join)
{
    struct Case {
        char const* base;
        char const* name;
        char const* joined;
    };
    // An absolute name replaces the base, and an empty name leaves a trailing slash.
    Case const cases[] = {
        { "/Users", "me", "/Users/me" }, { "/", "me", "/me" }, { "/Users/", "me", "/Users/me" },
        { "/Users", "/tmp", "/tmp" }, { "", "me", "me" }, { "/Users", "", "/Users/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(local_join(c.base, c.name), c.joined);
    }
}
