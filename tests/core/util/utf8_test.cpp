/*
 * Checks the decoding of UTF-8 with replacement of ill-formed bytes, the single decoding step, and
 * the trimming of Unicode white space. The tables pair raw bytes with the expected text, and the
 * same rows check several functions against each other.
 */
#include "core/util/utf8.h"
#include "core/util/white_space.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(LossyUtf8, OneReplacementPerMaximalIllFormedSubsequence)
{
    std::string const r = "\uFFFD";
    struct Case {
        char const* label;
        std::string bytes;
        std::string text;
    };
    // A cut-off sequence that began well gives one U+FFFD: "\xE2\x82" before "z" is one. Where the
    // second byte already cannot follow the first, every byte stands alone: "\xED\xA0\x80" gives
    // three, since after ED no byte above 9F is allowed.
    Case const cases[] = {
        { "valid stays", "na\xC3\xAFve \xF0\x9F\x98\x80", "na\xC3\xAFve \xF0\x9F\x98\x80" },
        { "lone continuation", "a\x80z", "a" + r + "z" },
        { "two continuations", "\x80\x80", r + r },
        { "truncated three-byte", "\xE2\x82z", r + "z" },
        { "truncated four-byte at end", "a\xF0\x9F\x98", "a" + r },
        { "overlong", "\xC0\xAF", r + r },
        { "surrogate", "\xED\xA0\x80", r + r + r },
        { "above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r },
        { "F5 lead", "\xF5", r },
        { "Latin-1", "caf\xE9", "caf" + r },
        { "mixed prefix then ascii", "\xE1\x80\x41", r + "A" },
        { "NUL kept", std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lossy_utf8(c.bytes), c.text);
        // This gets a copy, as the row's own bytes are compared again below.
        EXPECT_EQ(into_utf8(std::string(c.bytes)), c.text);
        // Valid input is exactly the input that replacement leaves unchanged.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    }
}

TEST(Utf8Step, ReportsIncompleteAtTheEndOnly)
{
    // The text ends where a third byte could still come, so a caller reading in chunks can wait
    // for more.
    auto step = decode_utf8_step("\xE2\x82", 0);
    EXPECT_EQ(step.kind, Utf8Step::Kind::Incomplete);
    EXPECT_EQ(step.length, 2u);
    // The "z" rules out a continuation: the same two bytes are now ill-formed, and the length
    // leaves out the "z" so that it is decoded next.
    step = decode_utf8_step("\xE2\x82z", 0);
    EXPECT_EQ(step.kind, Utf8Step::Kind::IllFormed);
    EXPECT_EQ(step.length, 2u);
}

TEST(WhiteSpace, TrimsExactlyTheWhiteSpaceSet)
{
    struct Case {
        char const* label;
        std::string text;
        std::string trimmed;
    };
    // White space inside the text stays. U+200B is not in the set, and an ill-formed byte stops
    // the trimming like a letter does.
    Case const cases[] = {
        { "ascii", " \t\n\v\f\r a b \r\n", "a b" },
        { "nbsp and ideographic", "\u00A0\u3000x\u2028\u2029", "x" },
        { "next line and ogham", "\u0085\u1680x\u202F\u205F", "x" },
        { "en quad to hair space", "\u2000\u200Ax\u2005", "x" },
        { "zero width space is not white", "\u200Bx", "\u200Bx" },
        { "all white", " \u3000 ", "" },
        { "ill-formed not trimmed", "\x80 ", "\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}
