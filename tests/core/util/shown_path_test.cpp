/*
 * Checks the way back from a path as displayed, where ill-formed bytes appear as U+FFFD, to the
 * bytes the item has on disk. Each test makes items with such names in a temporary folder and
 * looks them up by their shown text.
 */
#include "core/util/shown_path.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ShownPath, FindsTheRealBytesOfNamesShownWithReplacementCharacters)
{
    test::TempDir dir;
    dir.write_file("\xFF", "ff");
    dir.make_dir("\xFE\xFD");
    dir.write_file("\xFE\xFD/in", "in");
    dir.write_file("plain", "p");
    struct Case {
        std::string shown;
        std::string real;
    };
    // Each ill-formed byte shows as one U+FFFD, so "\xFE\xFD" shows as two. Folders on the way are
    // matched as well as the last name, and a trailing slash is kept.
    Case const cases[] = {
        { dir / "\uFFFD", dir / "\xFF" },
        { dir / "\uFFFD\uFFFD/in", dir / "\xFE\xFD/in" },
        { dir / "\uFFFD\uFFFD/", dir / "\xFE\xFD/" },
        { dir / "plain", dir / "plain" },
        // Nothing shows so: the text stays, and the system call says it is missing.
        { dir / "x\uFFFD", dir / "x\uFFFD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shown);
        auto real = real_path_of_shown(c.shown);
        ASSERT_OK(real);
        EXPECT_EQ(real.value(), c.real);
    }
}

TEST(ShownPath, RefusesANameThatTwoItemsShowAs)
{
    test::TempDir dir;
    dir.write_file("a\xFF", "invalid");
    dir.write_file("a\uFFFD", "really U+FFFD");
    auto real = real_path_of_shown(dir / "a\uFFFD");
    ASSERT_TRUE(real.is_error());
    EXPECT_NE(real.error().message().find("more than one item"), std::string::npos) << real.error().message();
}

}
}
