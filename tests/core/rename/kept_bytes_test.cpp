/*
 * Checks how an edited name gets back bytes that could not be shown. Bytes that are no UTF-8
 * appear as U+FFFD in the name the user edits, and wherever such a mark survives the edit, the
 * bytes from disk return in its place. The path variant does the same with the last name of a
 * path.
 */
#include "core/rename/kept_bytes.h"

#include <gtest/gtest.h>

using namespace korvel::rename;

TEST(KeptBytes, TheUnchangedPartsOfANameKeepTheirBytes)
{
    struct Case {
        char const* label;
        char const* old_name; // Bytes on disk.
        char const* new_name; // As edited from the name shown.
        char const* expected;
    };
    // Literals are split after some escapes because \x takes every hex digit that follows:
    // "\xE9abc" would read as one number too large for a char.
    Case const cases[] = {
        { "suffix added", "caf\xE9", "caf\uFFFD_x", "caf\xE9_x" },
        { "prefix added", "caf\xE9", "x_caf\uFFFD", "x_caf\xE9" },
        { "counter before the extension", "\xE9t\xE9.jpg", "\uFFFDt\uFFFD 1.jpg", "\xE9t\xE9 1.jpg" },
        { "counter in front", "\xE9t\xE9.jpg", "01 \uFFFDt\uFFFD.jpg", "01 \xE9t\xE9.jpg" },
        { "the middle replaced", "\xE9" "abc\xE8", "\uFFFD" "aXc\uFFFD", "\xE9" "aXc\xE8" },
        { "letter case of the runs between", "\xE9" "a\xE8" "b\xFF", "\uFFFD" "A\uFFFD" "B\uFFFD", "\xE9" "A\xE8" "B\xFF" },
        { "a run of two bytes", "\xE2\x82x.txt", "\uFFFDX.TXT", "\xE2\x82X.TXT" },
        { "a run cut off at the end", "a\xE2\x82", "A\uFFFD", "A\xE2\x82" },
        { "a character the user put in its place", "caf\xE9", "cafe", "cafe" },
        { "one of the runs removed", "\xE9-\xE8-\xFF", "\uFFFD-\uFFFD", "\xE9-\xE8" },
        { "a U+FFFD the name really held", "a\uFFFD\xE9", "a\uFFFD\uFFFD_x", "a\uFFFD\xE9_x" },
        { "a U+FFFD typed into a valid name", "abc", "a\uFFFD", "a\uFFFD" },
        { "a U+FFFD typed where none was", "caf\xE9", "\uFFFD" "caf", "\uFFFD" "caf" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(keep_unchanged_bytes(c.old_name, c.new_name), c.expected);
    }
}

TEST(KeptBytes, OfAPathTakesItsLastName)
{
    EXPECT_EQ(keep_unchanged_bytes_of("/a/caf\xE9", "caf\uFFFD 2"), "caf\xE9 2");
    // The root has no last name, so there are no old bytes to return and the typed U+FFFD stays.
    EXPECT_EQ(keep_unchanged_bytes_of("/", "\uFFFD"), "\uFFFD");
}
