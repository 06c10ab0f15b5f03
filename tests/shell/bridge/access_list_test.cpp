/*
 * Checks which calls a page may make: the access list the program builds for itself is put to
 * admit() with a key, a label and an origin, and the resulting Admission is compared with the
 * expected one. The fixture builds that list anew for each test, and its helper passes one label
 * for both of admit()'s label arguments. Two tests do without the fixture: one fills a small list
 * by hand to try remote and denied grants, the other tries the glob patterns that grants use for
 * labels and addresses.
 */
#include "shell/bridge/access_list.h"
#include "shell/config/access_policy.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel::shell {
namespace {

class AccessListTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on an empty list
    // when the build gives nothing.
    void SetUp() override
    {
        auto built = program_access_list();
        ASSERT_TRUE(built.has_value());
        list = std::move(*built);
    }

    Admission from(char const* window, std::string const& key, Origin const& origin = Origin::local())
    {
        return admit(list, key, window, window, origin);
    }

    AccessList list;
};

// The numbers belong together: 104 keys with one grant and two keys with two make 106 keys and 108
// grants. Adding, dropping or doubling a grant means changing them here.
TEST_F(AccessListTest, HoldsTheGrantedKeysOnceAndTwoDoubleGrants)
{
    std::size_t grants = 0;
    std::set<std::string> doubled;
    for (auto const& [key, granted] : list.allowed) {
        grants += granted.size();
        if (granted.size() == 2)
            doubled.insert(key);
        for (auto const& grant : granted) {
            EXPECT_EQ(grant.context.kind, Origin::Kind::Local);
            // Ends the test before the two lines below could index past a shorter list. They also
            // fix the order, main before settings.
            ASSERT_EQ(grant.windows.size(), 2u);
            EXPECT_EQ(grant.windows[0].text(), "main");
            EXPECT_EQ(grant.windows[1].text(), "settings");
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope_id.has_value());
        }
    }
    EXPECT_EQ(list.allowed.size(), 106u);
    EXPECT_EQ(grants, 108u);
    EXPECT_EQ(doubled, (std::set<std::string> { "plugin:dialog|message", "plugin:window|internal_toggle_maximize" }));
    EXPECT_TRUE(list.denied.empty());
    EXPECT_TRUE(list.command_scopes.empty());
    EXPECT_TRUE(list.global_scopes.empty());
    EXPECT_FALSE(list.own_commands_listed);
}

TEST_F(AccessListTest, AdmitsAndRefusesTheSameKeysFromEitherWindow)
{
    struct Case {
        char const* key;
        bool admitted;
    };
    // The last refused rows are near misses of granted keys: another case, a trailing space, or a
    // key cut off before its command. A looser comparison of keys would let them through.
    Case const cases[] = {
        { "plugin:window|close", true },
        { "plugin:menu|popup", true },
        { "plugin:updater|download_and_install", true },
        { "plugin:process|restart", true },
        { "plugin:event|listen", true },
        { "plugin:dialog|message", true },
        { "plugin:app|version", true },
        { "plugin:tray|new", true },
        { "plugin:dialog|save", false },
        { "plugin:window|minimize", false },
        { "plugin:window|set_title", false },
        { "plugin:process|exit", false },
        { "plugin:webview|create_webview", false },
        { "plugin:opener|open_path", false },
        { "plugin:opener|open_url", false },
        { "plugin:opener|reveal_item_in_dir", false },
        { "plugin:app|exit", false },
        { "plugin:Window|close", false },
        { "plugin:window|Close", false },
        { "plugin:window|close ", false },
        { "plugin:window", false },
        { "plugin:", false },
    };
    for (char const* window : { "main", "settings" }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(window) + " " + c.key);
            auto admission = from(window, c.key);
            EXPECT_EQ(admission.admitted, c.admitted);
            // An admitted service key must bring the grants that let it in, and a refusal must
            // repeat the key exactly as asked, even a trailing space.
            if (c.admitted)
                EXPECT_FALSE(admission.grants.empty());
            else
                EXPECT_EQ(admission.refusal, "Command " + std::string(c.key) + " not allowed by ACL");
        }
    }
}

// Walks the list itself instead of a fixed set of keys, so a key granted to one window alone fails
// here without being named.
TEST_F(AccessListTest, BothWindowsHaveTheSameRights)
{
    for (auto const& [key, granted] : list.allowed) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(from("main", key).admitted);
        EXPECT_TRUE(from("settings", key).admitted);
    }
}

TEST_F(AccessListTest, DoublyGrantedKeysCarryBothGrants)
{
    // The matching grants are gathered, not just the first one found, so a doubly granted key
    // gives 2.
    EXPECT_EQ(from("main", "plugin:dialog|message").grants.size(), 2u);
    EXPECT_EQ(from("settings", "plugin:window|internal_toggle_maximize").grants.size(), 2u);
    EXPECT_EQ(from("main", "plugin:window|close").grants.size(), 1u);
}

// These keys lack the "plugin:" prefix and pass with no grants, even from a label that no grant
// names. Being admitted therefore doesn't imply that there is a grant to read.
TEST_F(AccessListTest, OwnCommandsPassFromOwnPagesWithoutTheList)
{
    for (char const* window : { "main", "settings", "elsewhere" }) {
        SCOPED_TRACE(window);
        auto admission = from(window, "list_dir");
        EXPECT_TRUE(admission.admitted);
        EXPECT_TRUE(admission.grants.empty());
        EXPECT_TRUE(from(window, "open_settings").admitted);
    }
}

TEST_F(AccessListTest, ARemotePageCallsNothing)
{
    // The origin alone makes the difference: the first two keys pass from a local page without any
    // grant, and main is granted the other two.
    auto remote = Origin::remote("https://example.com/index.html");
    for (char const* key : { "list_dir", "open_settings", "plugin:window|close", "plugin:event|listen" }) {
        SCOPED_TRACE(key);
        auto admission = from("main", key, remote);
        EXPECT_FALSE(admission.admitted);
        EXPECT_EQ(admission.refusal, "Command " + std::string(key) + " not allowed by ACL");
    }
}

TEST_F(AccessListTest, AnotherWindowLabelIsRefusedEveryService)
{
    // Each label misses a granted one narrowly, by case, a suffix or a trailing space, or is
    // empty.
    for (char const* window : { "Main", "main2", "", "settings " }) {
        SCOPED_TRACE(window);
        EXPECT_FALSE(from(window, "plugin:window|close").admitted);
        EXPECT_FALSE(from(window, "plugin:event|listen").admitted);
    }
}

TEST(AccessListRules, DeniedWinsAndRemoteGrantsMatchTheirAddress)
{
    auto any = GlobPattern::compile("*");
    auto site = GlobPattern::compile("https://korvel.dev/*");
    ASSERT_TRUE(any && site);
    AccessList list;
    // A grant for one remote site and any window. For "listen" the same grant is both allowed and
    // denied, so only the denial can explain that refusal.
    CommandGrant remote { { Origin::Kind::Remote, *site }, { *any }, {}, std::nullopt };
    list.allowed["plugin:event|emit"].push_back(remote);
    list.allowed["plugin:event|listen"].push_back(remote);
    list.denied["plugin:event|listen"].push_back(remote);

    EXPECT_TRUE(admit(list, "plugin:event|emit", "w", "w", Origin::remote("https://korvel.dev/page")).admitted);
    EXPECT_FALSE(admit(list, "plugin:event|emit", "w", "w", Origin::remote("https://evil.dev/page")).admitted);
    // The window pattern matches here too, so it is the origin's kind that refuses the call.
    EXPECT_FALSE(admit(list, "plugin:event|emit", "w", "w", Origin::local()).admitted);
    EXPECT_FALSE(admit(list, "plugin:event|listen", "w", "w", Origin::remote("https://korvel.dev/page")).admitted);
}

TEST(GlobPattern, MatchesWholeLabels)
{
    struct Case {
        char const* pattern;
        char const* subject;
        bool matches;
    };
    // A pattern must cover the whole subject: "m*n" takes "main" but leaves the last letter of
    // "mains" over. In "a*b*c" against "axxbyc" the first star takes "xx" and the second "y", and
    // a star may also take nothing.
    Case const cases[] = {
        { "main", "main", true }, { "main", "mai", false }, { "main", "main2", false }, { "main", "Main", false },
        { "*", "", true }, { "m*n", "main", true }, { "m*n", "mains", false }, { "set?ings", "settings", true },
        { "[ms]ain", "sain", true }, { "[!m]ain", "main", false }, { "w[0-9]", "w7", true }, { "a*b*c", "axxbyc", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        auto pattern = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.has_value());
        EXPECT_EQ(pattern->matches(c.subject), c.matches);
    }
    // An unclosed bracket gives no pattern at all, so the result of compile() has to be tested
    // before use.
    EXPECT_FALSE(GlobPattern::compile("[abc").has_value());
}

}
}
