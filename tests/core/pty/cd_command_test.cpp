#include "core/pty/cd_command.h"

#include <gtest/gtest.h>

namespace korvel::pty {
namespace {

TEST(CdCommand, QuotesThePathAfterTheEndOfOptions)
{
    EXPECT_EQ(cd_command("/tmp/it's"), " cd -- '/tmp/it'\\''s'\r");
    EXPECT_EQ(cd_command("-x"), " cd -- '-x'\r");
    EXPECT_EQ(cd_command("/a b/$(x)`y`"), " cd -- '/a b/$(x)`y`'\r");
}

TEST(CdCommand, FindsControlCharacters)
{
    struct Case {
        char const* label;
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
