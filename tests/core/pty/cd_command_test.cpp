/*
 * Checks the line that is typed into a shell to change its folder. Tables pair paths with the
 * exact line expected in both quoting styles and with whether the path holds a control character;
 * single checks cover the style picked for a shell's path.
 */
#include "core/pty/cd_command.h"

#include <gtest/gtest.h>

namespace korvel::pty {
namespace {

TEST(CdCommand, QuotesThePathAfterTheEndOfOptions)
{
    struct Case {
        std::string path;
        char const* plain;
        char const* ansi_c;
    };
    // In plain style an apostrophe closes the quotes, follows escaped and opens them again, while
    // a backslash stays as it is. In ansi_c style both get a backslash in front, so /a\b becomes
    // /a\\b. The closing \r acts as the Enter key.
    Case const cases[] = {
        { "/tmp/it's", " cd -- '/tmp/it'\\''s'\r", " cd -- $'/tmp/it\\'s'\r" },
        { "-x", " cd -- '-x'\r", " cd -- $'-x'\r" },
        { "/a b/$(x)`y`", " cd -- '/a b/$(x)`y`'\r", " cd -- $'/a b/$(x)`y`'\r" },
        { "/a\\b", " cd -- '/a\\b'\r", " cd -- $'/a\\\\b'\r" },
        // Í Þ £ in UTF-8: every byte above ASCII as three octal digits.
        { "/t/\xC3\x8D\xC3\x9E\xC2\xA3", " cd -- '/t/\xC3\x8D\xC3\x9E\xC2\xA3'\r", " cd -- $'/t/\\303\\215\\303\\236\\302\\243'\r" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cd_command(c.path, CdQuoting::plain), c.plain);
        EXPECT_EQ(cd_command(c.path, CdQuoting::ansi_c), c.ansi_c);
    }
    // A path with a control character yields no line at all, rather than an escaped one.
    EXPECT_EQ(cd_command("/tmp/a\x15" "b", CdQuoting::ansi_c), std::nullopt);
    EXPECT_EQ(cd_quoting_for("/usr/bin/bash"), CdQuoting::ansi_c);
    EXPECT_EQ(cd_quoting_for("/bin/zsh"), CdQuoting::ansi_c);
    EXPECT_EQ(cd_quoting_for("/bin/dash"), CdQuoting::plain);
    EXPECT_EQ(cd_quoting_for("/usr/bin/fish"), CdQuoting::plain);
}

TEST(CdCommand, FindsControlCharacters)
{
    struct Case {
        char const* label;
        // A std::string, so that the NUL row can give its length of 8; built from the bare
        // literal, the path would stop at "/tmp/a" and hold no control character.
        std::string path;
        bool refused;
    };
    Case const cases[] = {
        { "plain", "/home/me/src", false },
        { "apostrophe", "/tmp/it's", false },
        { "dash", "-x", false },
        { "accented letters", "/tmp/café/é", false },
        { "U+00A0 is no control", "/tmp/a\xC2\xA0" "b", false },
        { "tab", "/tmp/a\tb", true },
        { "line feed", "/tmp/a\nb", true },
        { "carriage return", "/tmp/a\rb", true },
        { "escape", "/tmp/\x1B[31m", true },
        { "Ctrl-U then a command", "/tmp/x\x15touch ~/pwned\r", true },
        { "delete", "/tmp/a\x7F", true },
        { "NUL", std::string("/tmp/a\0b", 8), true },
        { "U+0085 next line", "/tmp/a\xC2\x85", true },
        { "U+009B control sequence introducer", "/tmp/\xC2\x9B" "31m", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(holds_control_character(c.path), c.refused);
    }
}

}
}
