/*
 * Checks how texts waiting for the page become the arguments of one script call. string_argument
 * turns a single text into a GVariant string, putting U+FFFD where the bytes cannot be kept.
 * page_call_for empties an OutgoingQueue into a script body that names t0, t1 and so on, and a
 * dictionary holding the texts under those names. The tests read the variants back through text_of
 * and compare bytes.
 */
#include "shell/hosts/desktop/page_call.h"

#include <gtest/gtest.h>

#include <string>

using korvel::shell::OutgoingQueue;
using korvel::shell::page_call_for;
using korvel::shell::string_argument;

namespace {

std::string text_of(GVariant* variant)
{
    // The length comes from the variant, and the text is copied, so the result stays valid after
    // the variant is freed.
    gsize length = 0;
    char const* text = g_variant_get_string(variant, &length);
    return std::string(text, length);
}

}

TEST(PageCall, StringArgumentsKeepValidTextAndReplaceWhatAGVariantCannotHold)
{
    // The literal "a\xff" "b" is split because a hex escape takes in every hex digit that follows,
    // and b is one. The text with a NUL passes its length, 3, since the constructor would
    // otherwise stop after the a.
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        { "", "" },
        { R"({"id":1,"ok":"é 😀 \u2028"})", R"({"id":1,"ok":"é 😀 \u2028"})" },
        { "\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80" },
        { std::string("a\xff" "b"), "a\xef\xbf\xbd" "b" },
        { std::string("a\xc3"), "a\xef\xbf\xbd" },
        { std::string("a\0b", 3), "a\xef\xbf\xbd" "b" },
    };
    for (auto const& [text, expected] : cases) {
        auto variant = string_argument(text);
        ASSERT_TRUE(g_variant_is_of_type(variant.get(), G_VARIANT_TYPE_STRING));
        EXPECT_TRUE(g_variant_is_normal_form(variant.get())) << text;
        EXPECT_EQ(text_of(variant.get()), expected) << text;
    }
}

TEST(PageCall, HandsEveryWaitingTextOverInOrder)
{
    OutgoingQueue texts;
    // 3 << 20 is 3,145,728 bytes, so a large text is shown to travel in the same call as two small
    // ones without losing its place.
    std::string large(3 << 20, 'x');
    for (auto const& text : { std::string(R"({"id":1})"), large, std::string(R"({"id":2})") })
        texts.push(text);
    auto call = page_call_for(texts);
    EXPECT_TRUE(texts.empty());
    EXPECT_NE(call.body.find("[t0,t1,t2]"), std::string::npos) << call.body;
    ASSERT_TRUE(g_variant_is_of_type(call.arguments.get(), G_VARIANT_TYPE_VARDICT));
    EXPECT_EQ(g_variant_n_children(call.arguments.get()), 3u);
    auto argument = [&](char const* name) {
        // The lookup returns a new reference, or null if the name is missing or holds another
        // type. The reference is dropped only after the text has been copied, and "(missing)"
        // turns a null into a readable failure.
        GVariant* value = g_variant_lookup_value(call.arguments.get(), name, G_VARIANT_TYPE_STRING);
        std::string text = value ? text_of(value) : "(missing)";
        if (value)
            g_variant_unref(value);
        return text;
    };
    EXPECT_EQ(argument("t0"), R"({"id":1})");
    EXPECT_EQ(argument("t1"), large);
    EXPECT_EQ(argument("t2"), R"({"id":2})");
}

// Long texts take the quick way through runs of ASCII; what lies past them, across the edges of
// the windows that GLib checks, gets the same verdict as a check of the whole text.
TEST(PageCall, LongTextsAreJudgedAsAWholeTextCheckWould)
{
    auto repeat = [](std::string const& piece, int times) {
        std::string text;
        for (int index = 0; index < times; ++index)
            text += piece;
        return text;
    };
    // Offsets matter in these cases: 31 times "é" is 62 bytes, so the lone lead byte sits at
    // offset 62 with an x right after it.
    struct Case {
        char const* label;
        std::string text;
        bool valid;
    } const cases[] = {
        { "ascii", repeat("abcdefg", 100), true },
        { "a NUL inside a word of ASCII", repeat("a", 100) + std::string(1, '\0') + repeat("b", 20), false },
        { "sequences cut by every window", repeat("é😀", 200) + repeat("x", 9), true },
        { "a stray byte past a window", repeat("😀", 30) + "\xff" + repeat("x", 20), false },
        { "a sequence cut off at the end", repeat("a", 100) + "\xf0\x9f", false },
        { "a lead byte without its follower at a window's edge", repeat("é", 31) + "\xc3" + repeat("x", 40), false },
        { "a continuation byte alone after ASCII", repeat("a", 17) + "\x80" + repeat("a", 17), false },
    };
    for (auto const& [label, text, valid] : cases) {
        SCOPED_TRACE(label);
        // Proves the table's own flag against GLib first, so that a wrong entry is not mistaken
        // for a fault in string_argument. With an explicit length GLib counts a NUL as invalid.
        ASSERT_EQ(bool(g_utf8_validate_len(text.data(), text.size(), nullptr)), valid);
        auto handed = text_of(string_argument(text).get());
        // Valid text has to come back unchanged and invalid text has to differ; the next check
        // wants valid UTF-8 in both cases.
        EXPECT_EQ(handed == text, valid);
        EXPECT_TRUE(g_utf8_validate_len(handed.data(), handed.size(), nullptr));
    }
}
