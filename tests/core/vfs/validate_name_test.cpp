/*
 * Checks which names validate_name takes for a single item in a folder, and what its error carries
 * when it refuses one.
 */
#include "core/vfs/vfs.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(ValidateName, RefusesAndAccepts)
{
    struct Case {
        char const* label;
        std::string name;
        bool valid;
    };
    // Only the exact names "." and ".." are refused for their dots, so "..." passes. White space
    // is refused when nothing else is in the name: " a " passes. The NUL row gives its length,
    // since the literal alone would yield the valid name "a".
    Case const cases[] = {
        { "empty", "", false },
        { "dot", ".", false },
        { "dot dot", "..", false },
        { "slash", "/", false },
        { "slash between letters", "a/b", false },
        { "one space", " ", false },
        { "one tab", "\t", false },
        { "three no-break spaces", "\u00A0\u00A0\u00A0", false },
        { "ideographic space and line separator", "\u3000\u2028", false },
        { "letter and NUL", std::string("a\0", 2), false },
        { "three dots", "...", true },
        { "leading dot", ".bashrc", true },
        { "spaces around a letter", " a ", true },
        { "colon", "a:b", true },
        { "backslash", "a\\b", true },
        { "control character", "a\x01", true },
        { "zero-width space is not white space", "\u200B", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto checked = validate_name(c.name);
        EXPECT_EQ(checked.is_error(), !c.valid);
        if (checked.is_error()) {
            EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidName);
            // The error holds the refused name unchanged, even with a NUL in it.
            EXPECT_EQ(checked.error().path(), c.name);
        }
    }
}
