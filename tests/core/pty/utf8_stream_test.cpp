/*
 * Feeds byte chunks to a Utf8Stream and compares what each push gives back, first for a table of
 * chosen splits and errors, then for random splits of one valid text. Bytes of a character that is
 * still unfinished stay in pending() until a later push completes or breaks it, so each case and
 * round has a stream of its own.
 */
#include "core/pty/utf8_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvel::pty {
namespace {

std::string const fffd = "\xEF\xBF\xBD";

TEST(Utf8Stream, DecodesChunksAsTheyArrive)
{
    struct Case {
        char const* label;
        std::vector<std::string> chunks;
        std::vector<std::string> answers;
        // Bytes still held after the last chunk: "ok" followed by E2 82 gives back "ok" and leaves
        // 2.
        std::size_t pending_after;
    };
    // The encoded surrogate gives three replacement characters, since ED may not be followed by A0
    // and each byte then fails by itself.
    Case const cases[] = {
        { "euro split after two bytes", { "\xE2\x82", "\xAC" }, { "", "\xE2\x82\xAC" }, 0 },
        { "invalid byte between letters", { "a\xFF" "b" }, { "a" + fffd + "b" }, 0 },
        { "bad continuation, then a stray one", { "\xE2(\xA1" }, { fffd + "(" + fffd }, 0 },
        { "encoded surrogate", { "\xED\xA0\x80" }, { fffd + fffd + fffd }, 0 },
        { "four-byte character split", { "\xF0\x9F\x98", "\x80" }, { "", "\xF0\x9F\x98\x80" }, 0 },
        { "lead byte, then a letter", { "\xE2", "(" }, { "", fffd + "(" }, 0 },
        { "text, then the start of a character", { "ok\xE2\x82" }, { "ok" }, 2 },
        { "plain text", { "hello", " world" }, { "hello", " world" }, 0 },
        { "lone continuation byte", { "\x80" }, { fffd }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Utf8Stream stream;
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(stream.push(c.chunks[i]), c.answers[i]) << "chunk " << i;
        EXPECT_EQ(stream.pending().size(), c.pending_after);
    }
}

TEST(Utf8Stream, AnySplitOfAValidTextGivesItBackWhole)
{
    std::string const text = "Grüße, 世界! 😀 — naïve café \xF4\x8F\xBF\xBF end";
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(20261219);
    for (int round = 0; round < 500; ++round) {
        Utf8Stream stream;
        std::string out;
        std::size_t position = 0;
        while (position < text.size()) {
            // A length of 0 is possible, so empty pushes are mixed in; they must neither add
            // output nor lose held bytes.
            std::size_t length = std::uniform_int_distribution<std::size_t>(0, 5)(random);
            length = std::min(length, text.size() - position);
            out += stream.push(std::string_view(text).substr(position, length));
            position += length;
        }
        ASSERT_EQ(out, text) << "round " << round;
        EXPECT_TRUE(stream.pending().empty());
    }
}

}
}
