/*
 * Checks the text of a .trashinfo record in both directions: paths are escaped on writing and come
 * back byte for byte on reading, and malformed input gives std::nullopt.
 */
#include "core/recycle/trash_info.h"

#include <gtest/gtest.h>

namespace korvel::recycle {
namespace {

TEST(TrashInfo, EscapesPathsAndReadsThemBack)
{
    struct Case {
        char const* path;
        char const* escaped;
    };
    // The percent sign is escaped too, as %25, or reading could not tell it from an escape; the
    // slash stays.
    Case const cases[] = {
        { "/home/me/notes.txt", "/home/me/notes.txt" },
        { "/a b/100%.txt", "/a%20b/100%25.txt" },
        { "/caf\xC3\xA9", "/caf%C3%A9" },
        { "/bad\xFF\nline", "/bad%FF%0Aline" },
        { "relative/x", "relative/x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(escape_trash_path(c.path), c.escaped);
        auto contents = write_trash_info(c.path, 0);
        EXPECT_EQ(read_trash_info_path(contents), std::optional<std::string>(c.path));
    }
}

TEST(TrashInfo, WritesTheDeletionDateAndRefusesBrokenEscapes)
{
    // 365 days after the start of 1970 is 1971-01-01 in UTC but still 1970 further west, so just
    // the 19 and the length are checked.
    auto contents = write_trash_info("/x", 86400 * 365);
    EXPECT_TRUE(contents.starts_with("[Trash Info]\nPath=/x\nDeletionDate=19"));
    EXPECT_EQ(contents.size(), std::string("[Trash Info]\nPath=/x\nDeletionDate=1971-01-01T00:00:00\n").size());

    EXPECT_EQ(unescape_trash_path("/a%2"), std::nullopt);
    EXPECT_EQ(unescape_trash_path("/a%zz"), std::nullopt);
    EXPECT_EQ(unescape_trash_path("/a%00b"), std::nullopt);
    EXPECT_EQ(read_trash_info_path("[Other]\nPath=/x\n"), std::nullopt);
    EXPECT_EQ(read_trash_info_path("[Trash Info]\r\nPath=/y\r\n"), std::optional<std::string>("/y"));
}

}
}
