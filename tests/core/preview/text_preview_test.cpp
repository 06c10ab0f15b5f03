/*
 * Checks previews made from files with read_text and from bytes in memory with text_preview. An
 * expected TextPreview lists the text, whether the content is binary, and whether it was
 * truncated. The file tests set up real entries in a temporary folder and compare the preview or
 * the error's kind and path.
 */
#include "core/preview/text_preview.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;
using preview::read_text;
using preview::text_preview;

TEST(TextPreview, LimitsAndTruncation)
{
    test::TempDir dir;
    dir.write_file("empty", "");
    dir.write_file("five", "hello");
    struct Case {
        char const* label;
        char const* file;
        std::uint64_t limit;
        TextPreview expected;
    };
    // Truncated means that bytes lie beyond the limit: with limit 0 the five-byte file counts as
    // truncated and the empty one does not, nor does a limit equal to the size.
    Case const cases[] = {
        { "nothing read of a file", "five", 0, { "", false, true } },
        { "nothing read of an empty file", "empty", 0, { "", false, false } },
        { "empty file", "empty", 100, { "", false, false } },
        { "exactly the limit", "five", 5, { "hello", false, false } },
        { "cut by the limit", "five", 3, { "hel", false, true } },
        { "limit above the size", "five", 1u << 30, { "hello", false, false } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = read_text(dir / c.file, c.limit);
        ASSERT_OK(result);
        EXPECT_EQ(result.value(), c.expected);
    }
}

TEST(TextPreview, NeverReadsMoreThanOneMebibyte)
{
    test::TempDir dir;
    dir.write_file("big", std::string(preview::max_preview_bytes + 10, 'a'));
    auto result = read_text(dir / "big", std::uint64_t(1) << 40);
    ASSERT_OK(result);
    EXPECT_EQ(result.value().text.size(), preview::max_preview_bytes);
    EXPECT_TRUE(result.value().truncated);
}

TEST(TextPreview, NulOnlyCountsInTheFirst8192Bytes)
{
    // 8191 letters put the NUL at index 8191, the last byte of the window, so the content is
    // binary and its text stays empty.
    std::string at_last_window_byte(8191, 'a');
    at_last_window_byte += '\0';
    auto binary = text_preview(at_last_window_byte + "tail", 100000);
    EXPECT_EQ(binary, (TextPreview { "", true, false }));

    // One letter more moves the NUL to index 8192, just outside the window, and it is kept as
    // text.
    std::string past_window(8192, 'a');
    past_window += '\0';
    auto text = text_preview(past_window, past_window.size());
    EXPECT_FALSE(text.binary);
    EXPECT_EQ(text.text.size(), 8193u);
    EXPECT_EQ(text.text.back(), '\0');
}

TEST(TextPreview, IllFormedBytesBecomeReplacementCharacters)
{
    // "é" cut after its first byte, then a stray continuation byte and an overlong form.
    EXPECT_EQ(text_preview("caf\xC3", 10).text, "caf\xEF\xBF\xBD");
    // The literals are split because \x80 followed directly by b would read as one longer hex
    // escape. C0 and AF are replaced one by one, hence two replacement characters after the b.
    EXPECT_EQ(text_preview("a\x80" "b\xC0\xAF", 5).text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextPreview, FollowsLinksAndNamesFailures)
{
    test::TempDir dir;
    dir.write_file("target", "through the link");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    auto linked = read_text(dir / "link", 100);
    ASSERT_OK(linked);
    EXPECT_EQ(linked.value().text, "through the link");

    auto missing = read_text(dir / "missing", 100);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().path(), dir / "missing");

    // A folder opens, and reading it fails with an input/output error of its path.
    auto folder = read_text(dir.path(), 100);
    ASSERT_TRUE(folder.is_error());
    EXPECT_EQ(folder.error().kind(), ErrorKind::Io);
    EXPECT_EQ(folder.error().path(), dir.path());
}

TEST(TextPreview, AFifoDoesNotBlock)
{
    test::TempDir dir;
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer: the read ends at once with nothing.
    auto alone = read_text(fifo, 100);
    ASSERT_OK(alone);
    EXPECT_EQ(alone.value(), (TextPreview { "", false, false }));

    // A writer that sends nothing: the read must not wait for it.
    int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // O_RDWR lets the open succeed on a fifo without a reader; a non-blocking write-only open
    // would fail with ENXIO.
    ASSERT_GE(writer, 0);
    auto waiting = read_text(fifo, 100);
    ::close(writer);
    // While a writer is open, an empty fifo is not at end of file, so the result is an error and
    // not the empty preview seen above.
    ASSERT_TRUE(waiting.is_error());
    EXPECT_EQ(waiting.error().kind(), ErrorKind::Io);
}
