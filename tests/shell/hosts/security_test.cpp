/*
 * Checks the rules that decide whether a request to the local server is let in, by calling each
 * free function with literal request parts and no socket. Tokens are looked up in the address and
 * then the cookie, the Host and Origin headers are compared with the port or host given, and the
 * last tests cover address decoding, window names and page addresses. Nothing is shared between
 * the tests, so their order is free.
 */
#include "shell/hosts/serve/security.h"
#include "shell/hosts/serve/serve_host.h"

#include <gtest/gtest.h>

namespace korvel::shell::serve {
namespace {

TEST(ServeSecurity, TokensAreFreshAndAddressSafe)
{
    auto first = make_token();
    auto second = make_token();
    // 43 characters is what 32 bytes take in unpadded base64: 256 bits at 6 a character, rounded
    // up.
    EXPECT_EQ(first.size(), 43u);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
}

TEST(ServeSecurity, TheTokenComesFromTheQueryThenTheCookie)
{
    struct Case {
        char const* label;
        char const* target;
        char const* cookie;
        bool passes;
    };
    // The cookie name carries the port because browsers send a host's cookies to every port of it.
    // A token in the query settles the answer even when it is wrong, so the right cookie beside
    // "abd" does not help.
    Case const cases[] = {
        { "query", "/?token=abc", "", true },
        { "query among others", "/bridge?window=main&token=abc", "", true },
        { "cookie", "/index.html", "x=1; korvel_token_4000=abc", true },
        { "cookie for another port", "/index.html", "korvel_token_4001=abc", false },
        { "wrong query wins over a right cookie", "/?token=abd", "korvel_token_4000=abc", false },
        { "none", "/index.html", "", false },
        { "prefix", "/?token=ab", "", false },
        { "longer", "/?token=abcd", "", false },
        { "empty", "/?token=", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(carries_token(c.target, c.cookie, "abc", 4000), c.passes);
    }
}

TEST(ServeSecurity, HostAndOriginMustBeOurOwn)
{
    EXPECT_TRUE(host_allowed("127.0.0.1:4000", 4000));
    EXPECT_TRUE(host_allowed("localhost:4000", 4000));
    for (char const* host : { "127.0.0.1", "127.0.0.1:4001", "evil.example:4000", "127.0.0.1:4000.evil", "",
             "LOCALHOST:4000", "[::1]:4000" }) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(host_allowed(host, 4000));
    }
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:4000", "127.0.0.1:4000"));
    // The origin must match the given host exactly, so localhost fails here although host_allowed
    // accepts that name.
    EXPECT_FALSE(origin_allowed("http://localhost:4000", "127.0.0.1:4000"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:4000", "127.0.0.1:4000"));
    EXPECT_FALSE(origin_allowed("", "127.0.0.1:4000"));
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:4000"));
}

TEST(ServeSecurity, OnlyOurOwnPagesAndTheUserFetch)
{
    struct Case {
        char const* label;
        // An absent header and an empty one are different cases: nullopt passes, "" does not.
        std::optional<std::string_view> site;
        bool passes;
    };
    Case const cases[] = {
        { "not a browser", std::nullopt, true }, { "our page", "same-origin", true }, { "typed", "none", true },
        { "another port", "same-site", false }, { "another site", "cross-site", false }, { "empty", "", false },
        { "letter case", "Same-Origin", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fetch_site_allowed(c.site), c.passes);
    }
}

TEST(ServeSecurity, AddressesAreDecoded)
{
    EXPECT_EQ(query_value("/local?path=%2Ftmp%2Fa%20b.png", "path"), "/tmp/a b.png");
    EXPECT_EQ(query_value("/local?x=1", "path"), std::nullopt);
    // A broken escape gives no value at all, not the raw text.
    EXPECT_EQ(query_value("/local?path=%zz", "path"), std::nullopt);
    EXPECT_EQ(target_path("/assets/a%2Bb.js?x"), "/assets/a+b.js");
    // A plus sign stays a plus, unlike in form encoding, where it means a space.
    EXPECT_EQ(target_path("/a+b"), "/a+b");
    EXPECT_EQ(cookie_value("a=1; b=2", "b"), "2");
    EXPECT_EQ(cookie_value("ab=1", "b"), std::nullopt);
}

TEST(ServeSecurity, OnlyTheProgramsOwnWindowsGetABridge)
{
    for (char const* good : { "main", "settings" })
        EXPECT_TRUE(bridge_window_allowed(good)) << good;
    for (char const* bad : { "", "Main", "main ", "w-1_2", "settings2", "a/b" })
        EXPECT_FALSE(bridge_window_allowed(bad)) << bad;
}

TEST(ServeHost, OpensOtherWindowsAtTheirPageAddress)
{
    // The query has to go before the fragment, or a browser would read it as part of the fragment.
    EXPECT_EQ(serve_page_address("index.html", "settings"), "/index.html?window=settings");
    EXPECT_EQ(serve_page_address("index.html#settings/keyboard", "settings"),
        "/index.html?window=settings#settings/keyboard");
}

}
}
