#include "core/remote/url.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvel;
using korvel::remote::RemoteUrl;

namespace {

struct ParseCase {
    char const* text;
    char const* user; // nullptr: none
    char const* host;
    int port; // -1: none
    char const* path;
    char const* server;
};

}

TEST(RemoteUrl, ParsesEveryForm)
{
    ParseCase const cases[] = {
        { "sftp://host", nullptr, "host", -1, "", "sftp://host" },
        { "sftp://host/", nullptr, "host", -1, "/", "sftp://host" },
        { "sftp://@host/x", nullptr, "host", -1, "/x", "sftp://host" },
        { "sftp://a@b@host", "a@b", "host", -1, "", "sftp://a@b@host" },
        { "sftp://bob:secret@host", "bob:secret", "host", -1, "", "sftp://bob:secret@host" },
        { "sftp://host:22:33", nullptr, "host:22", 33, "", "sftp://[host:22]:33" },
        { "sftp://host/a@b:c", nullptr, "host", -1, "/a@b:c", "sftp://host" },
        { "sftp://[myhost]:22", nullptr, "myhost", 22, "", "sftp://myhost:22" },
        { "sftp://[::1]", nullptr, "::1", -1, "", "sftp://[::1]" },
        { "sftp://deploy@[fe80::1]:2222/srv", "deploy", "fe80::1", 2222, "/srv", "sftp://deploy@[fe80::1]:2222" },
        { "sftp://fe80::1", nullptr, "fe80:", 1, "", "sftp://[fe80:]:1" },
        { "sftp://h:+22", nullptr, "h", 22, "", "sftp://h:22" },
        { "sftp://h:0022", nullptr, "h", 22, "", "sftp://h:22" },
        { "sftp://h:0", nullptr, "h", 0, "", "sftp://h:0" },
        { "sftp://h:65535", nullptr, "h", 65535, "", "sftp://h:65535" },
        { "sftp://Host", nullptr, "Host", -1, "", "sftp://Host" },
        { "sftp://h/a%20b", nullptr, "h", -1, "/a%20b", "sftp://h" },
        { "sftp://h/dir/../../x", nullptr, "h", -1, "/x", "sftp://h" },
        { "sftp://h/a/./b/../c/", nullptr, "h", -1, "/a/c", "sftp://h" },
        { "sftp://h//x//y", nullptr, "h", -1, "/x/y", "sftp://h" },
        { "sftp://h/~/a b?#", nullptr, "h", -1, "/~/a b?#", "sftp://h" },
        { "sftp://h/..", nullptr, "h", -1, "/", "sftp://h" },
        { "sftp://h/a/...", nullptr, "h", -1, "/a/...", "sftp://h" },
        { "sftp://hôte/é", nullptr, "hôte", -1, "/é", "sftp://hôte" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = RemoteUrl::parse(c.text);
        ASSERT_OK(parsed);
        auto const& url = parsed.value();
        EXPECT_EQ(url.user, c.user ? std::optional<std::string>(c.user) : std::nullopt);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(c.port));
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.server(), c.server);
        EXPECT_EQ(url.location(), std::string(c.server) + c.path);
    }
}

TEST(RemoteUrl, RefusesWhatIsNoServerLocation)
{
    char const* const texts[] = {
        "", "sftp:/", "SFTP://host", " sftp://host", "sftp:", "http://host", "sftp://", "sftp:///x",
        "sftp://deploy@", "sftp://:22", "sftp://[]", "sftp://[::1]x", "sftp://[::1", "sftp://[::1]:",
        "sftp://host:", "sftp://h:65536", "sftp://h:-1", "sftp://h:2x", "sftp://h:+", "sftp://h:++1",
        "sftp://h:99999999999999999999", "sftp://h: 22", "sftp://a]:1:2", "sftp://[[a]", "sftp://a[b",
        "sftp://[a[b]", "sftp://u@a]", "sftp://[a]b]:1",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        auto parsed = RemoteUrl::parse(text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().kind(), ErrorKind::Other);
        EXPECT_EQ(parsed.error().message(), "“" + std::string(text) + "” is not a server location");
    }
}

TEST(RemoteUrl, RefusesControlCharactersBeforeThePath)
{
    using namespace std::string_literals;
    // A NUL would end the host for the resolver: "127.0.0.1" dialled, "127.0.0.1\0evil" checked.
    std::string const texts[] = {
        "sftp://127.0.0.1\0evil:1/"s, "sftp://host\n:22/x"s, "sftp://us\ter@host/"s, "sftp://[::1\x7f]/"s,
        "sftp://host\r"s,
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto parsed = RemoteUrl::parse(text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), "“" + text + "” is not a server location");
    }
}

TEST(RemoteUrl, DifferentServerTexts)
{
    auto server = [](char const* text) { return RemoteUrl::parse(text).value().server(); };
    EXPECT_NE(server("sftp://h"), server("sftp://h:22"));
    EXPECT_NE(server("sftp://Host"), server("sftp://host"));
    EXPECT_NE(RemoteUrl::parse("sftp://host").value().location(), RemoteUrl::parse("sftp://host/").value().location());
}

TEST(RemoteUrl, JoinParentAndWithPath)
{
    auto url = [](char const* text) { return RemoteUrl::parse(text).value(); };
    struct JoinCase {
        char const* base;
        char const* name;
        char const* joined;
    };
    JoinCase const joins[] = {
        { "sftp://h", "x", "sftp://h/x" }, { "sftp://h/", "x", "sftp://h/x" },
        { "sftp://h/a", "x", "sftp://h/a/x" }, { "sftp://h/a", "../b", "sftp://h/b" },
        { "sftp://h/a", "x/y", "sftp://h/a/x/y" }, { "sftp://h/a", "/y", "sftp://h/a/y" },
        { "sftp://h/a", "..", "sftp://h/" }, { "sftp://h/a", ".", "sftp://h/a" },
        { "sftp://u@[::1]:2/a", "b c", "sftp://u@[::1]:2/a/b c" },
    };
    for (auto const& c : joins) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(url(c.base).join(c.name), c.joined);
    }

    EXPECT_EQ(url("sftp://h").parent(), std::nullopt);
    EXPECT_EQ(url("sftp://h/").parent(), std::nullopt);
    EXPECT_EQ(url("sftp://h/a").parent(), "sftp://h/");
    EXPECT_EQ(url("sftp://h/a/b").parent(), "sftp://h/a");
    EXPECT_EQ(url("sftp://u@h:7/a/b/c").parent(), "sftp://u@h:7/a/b");

    EXPECT_EQ(url("sftp://u@h:7/a").with_path("").location(), "sftp://u@h:7");
    EXPECT_EQ(url("sftp://h").with_path("x").path, "/x");
    EXPECT_EQ(url("sftp://h").with_path("/a/../b/").path, "/b");
}

TEST(RemoteUrl, SegmentsStartAtTheServerTop)
{
    auto segments = RemoteUrl::parse("sftp://deploy@h:2222/a/b").value().segments();
    std::vector<Segment> const expected {
        { "h", "sftp://deploy@h:2222/" }, { "a", "sftp://deploy@h:2222/a" }, { "b", "sftp://deploy@h:2222/a/b" },
    };
    EXPECT_EQ(segments, expected);
    std::vector<Segment> const top { { "::1", "sftp://[::1]/" } };
    EXPECT_EQ(RemoteUrl::parse("sftp://[::1]").value().segments(), top);
    EXPECT_EQ(RemoteUrl::parse("sftp://[::1]/").value().segments(), top);
}

TEST(RemoteUrl, NormalizeTable)
{
    std::pair<char const*, char const*> const cases[] = {
        { "", "" }, { "/", "/" }, { "a/./b", "/a/b" }, { "/a/./b/../c/", "/a/c" }, { "//x//y", "/x/y" },
        { "/..", "/" }, { "../../a", "/a" }, { "/a/...", "/a/..." }, { "/~/.hidden", "/~/.hidden" }, { ".", "/" },
    };
    for (auto const& [input, output] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(remote::normalize(input), output);
    }
}

// Random texts built from the characters that matter to the grammar: parsing never crashes,
// normalising is idempotent, and a parsed location's text parses back to the same value.
TEST(RemoteUrl, RandomTextsRoundTrip)
{
    std::mt19937 random(20261219);
    std::string_view const alphabet = "sftp:/@[]+-0129.%~ aZ\xc3\xa9";
    std::string_view const prefixes[] = { "", "sftp://", "sftp://", "sftp://u@", "sftp://[" };
    for (int round = 0; round < 20000; ++round) {
        std::string text(prefixes[random() % std::size(prefixes)]);
        auto length = random() % 24;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        auto normal = remote::normalize(text);
        ASSERT_EQ(remote::normalize(normal), normal) << text;
        auto parsed = RemoteUrl::parse(text);
        if (parsed.is_error())
            continue;
        auto again = RemoteUrl::parse(parsed.value().location());
        ASSERT_OK(again);
        ASSERT_EQ(again.value(), parsed.value()) << text;
        ASSERT_EQ(RemoteUrl::parse(parsed.value().server()).value().with_path(parsed.value().path), parsed.value());
    }
}
