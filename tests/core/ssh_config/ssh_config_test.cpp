/*
 * Checks how SSH configuration text becomes blocks, aliases and the settings of one host. Text
 * goes through SshConfig::parse, or a file under the home folder through load, and resolve then
 * builds a HostConfig from the blocks that match. The plain tests pass a fixed home path and need
 * no environment, while those on SshConfigTest depend on a home folder and a known local user. The
 * last test runs random text through the same calls and only asks that they return.
 */
#include "core/ssh_config/ssh_config.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace korvel;
using namespace korvel::ssh_config;

namespace {

// Pins the local user to "me" on top of what HomeTest sets up, so %u and the default of %r expand
// the same way on every machine.
class SshConfigTest : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        for (char const* name : { "USER", "USERNAME" }) {
            char const* old = std::getenv(name);
            // nullopt marks a variable that was unset, as opposed to one set to an empty string,
            // so TearDown knows to unset it again. The copy is needed because setenv may
            // invalidate the pointer.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("USER", "me", 1);
        ::unsetenv("USERNAME");
    }
    void TearDown() override
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        HomeTest::TearDown();
    }

    void write_ssh(std::string const& relative, std::string const& text)
    {
        // An ofstream does not create folders, and names such as conf.d/b need one.
        std::filesystem::create_directories(std::filesystem::path(home() + "/.ssh/" + relative).parent_path());
        std::ofstream(home() + "/.ssh/" + relative, std::ios::binary) << text;
    }

    HostConfig resolve(std::string const& text, std::string const& host)
    {
        return SshConfig::parse(text, home()).resolve(host);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Gives the arguments of a line that yields one entry. Any other count becomes a marker such as
// "<0 entries>", because front() on an empty list would be undefined.
std::vector<std::string> arguments_of(std::string const& line)
{
    auto config = SshConfig::parse(line, "/h");
    // Settings before the first Host or Match line go into a block that exists even when the text
    // holds no entry.
    auto const& entries = config.blocks().front().entries;
    if (entries.size() != 1)
        return { "<" + std::to_string(entries.size()) + " entries>" };
    return entries.front().arguments;
}

}

TEST(SshConfigLines, SplitsKeywordsAndArguments)
{
    using Args = std::vector<std::string>;
    struct Case {
        char const* line;
        char const* keyword;
        Args arguments;
    };
    // One equals sign may separate keyword and value, so the second one in "Port==22" belongs to
    // the value. Unicode spaces separate like ASCII ones, and keywords are lower-cased beyond
    // ASCII too. A # after a value is an ordinary argument, quotes may open in the middle of a
    // word, and an unclosed quote runs to the end of the line.
    Case const cases[] = {
        { "Port 22", "port", { "22" } },
        { "Port=22", "port", { "22" } },
        { "Port = 22", "port", { "22" } },
        { "Port==22", "port", { "=22" } },
        { "  \t PORT\t22  \r", "port", { "22" } },
        { "\xe3\x80\x80User\xc2\xa0 bob\xe2\x80\x83", "user", { "bob" } },
        { "User bob # admin", "user", { "bob", "#", "admin" } },
        { "IdentityFile \"~/my key\" other", "identityfile", { "~/my key", "other" } },
        { "IdentityFile \"\"", "identityfile", { "" } },
        { "IdentityFile a\"b c\"d", "identityfile", { "ab cd" } },
        { "IdentityFile \"open quote", "identityfile", { "open quote" } },
        { "IdentityFile a\\ b", "identityfile", { "a\\", "b" } },
        { "User", "user", { } },
        { "=value", "", { "value" } },
        { "ÜSER bob", "üser", { "bob" } },
        { "HOSTNAME box", "hostname", { "box" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto config = SshConfig::parse(c.line, "/h");
        auto const& entries = config.blocks().front().entries;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().keyword, c.keyword);
        EXPECT_EQ(entries.front().arguments, c.arguments);
    }
    EXPECT_EQ(arguments_of("# User bob"), Args { "<0 entries>" });
    EXPECT_EQ(arguments_of("   "), Args { "<0 entries>" });
}

TEST(SshConfigLines, HostAndMatchOpenBlocks)
{
    auto config = SshConfig::parse("User first\r\nHost Web !Old db*\nUser w\nHost\nUser none\n"
                                   "Match all\nUser m\nmatch ALL\nMatch host web\nMatch all extra\n",
        "/h");
    auto const& blocks = config.blocks();
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[0].patterns, (std::vector<HostPattern> { { "*", false } }));
    EXPECT_EQ(blocks[0].entries, (std::vector<ConfigEntry> { { "user", { "first" } } }));
    EXPECT_EQ(blocks[1].patterns, (std::vector<HostPattern> { { "web", false }, { "old", true }, { "db*", false } }));
    // An empty list and a missing one differ: "Host" without patterns gives an empty list, while a
    // Match line other than a plain "all" gives nullopt. "Match all" is stored as the pattern *,
    // like the block before the first header.
    EXPECT_EQ(blocks[2].patterns, std::vector<HostPattern> { });
    EXPECT_EQ(blocks[3].patterns, (std::vector<HostPattern> { { "*", false } }));
    EXPECT_EQ(blocks[4].patterns, (std::vector<HostPattern> { { "*", false } }));
    EXPECT_FALSE(blocks[5].patterns.has_value());
    EXPECT_FALSE(blocks[6].patterns.has_value());
}

TEST(SshConfigWildcards, MatchWholeTextsByCharacter)
{
    struct Case {
        char const* pattern;
        char const* text;
        bool matches;
    };
    Case const cases[] = {
        { "*", "", true }, { "*", "anything", true }, { "web*", "web01", true }, { "web*", "aweb", false },
        { "?", "é", true }, { "??", "é", false }, { "a*b*c", "axxbyyc", true }, { "a*b*c", "axxbyy", false },
        { "*.lan", "box.lan", true }, { "*.lan", "box.lan.x", false }, { "a**", "a", true },
        { "*a*a", "aaba", true }, { "box", "Box", false }, { "[ab]", "a", false }, { "[ab]", "[ab]", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches);
    }
}

TEST_F(SshConfigTest, ResolvesWithTheFirstValueWinning)
{
    auto config = SshConfig::parse("User everyone\n"
                                   "Host box\n"
                                   "  HostName %h.lan.%h.%n\n"
                                   "  Port abc\n"
                                   "  IdentitiesOnly no\n"
                                   "  ProxyCommand ssh -W %h:%p gate\n"
                                   "  IdentityFile ~/.ssh/id_%r\n"
                                   "Host MyBox Box\n"
                                   "  User later\n"
                                   "  Port 2222\n"
                                   "  IdentitiesOnly yes\n"
                                   "  ProxyJump jump\n"
                                   "  IdentityFile \"/keys/with space\"\n"
                                   "Match all\n"
                                   "  IdentityFile %d/%u/%%/%x/%\n"
                                   "Match host box\n"
                                   "  IdentityFile /never\n",
        home());
    auto box = config.resolve("Box");
    EXPECT_EQ(box.alias, "Box");
    // In HostName, %h is the name that was asked for, in its given case, and %n is left alone.
    EXPECT_EQ(box.host_name, "Box.lan.Box.%n");
    EXPECT_EQ(box.user, "everyone");
    // "Port abc" can't be read as a number and does not count as the first value, so the next
    // matching block supplies the port.
    EXPECT_EQ(box.port, 2222);
    EXPECT_FALSE(box.identities_only);
    // ProxyCommand and ProxyJump fill the same field. The ProxyCommand comes first and wins, and
    // only its first word is kept.
    EXPECT_EQ(box.proxy_jump, "ssh");
    // Identity files add up over the matching blocks instead of stopping at the first. In the last
    // one %d is the home folder, %u is "me" and %% is a single %, while the unknown %x and the
    // lone % stay. /never is absent because "Match host box" does not apply, even to box.
    EXPECT_EQ(box.identity_files,
        (std::vector<std::string> { home() + "/.ssh/id_everyone", "/keys/with space", home() + "/me/%/%x/%" }));

    auto other = config.resolve("mybox");
    EXPECT_EQ(other.host_name, "mybox");
    EXPECT_TRUE(other.identities_only);
    EXPECT_EQ(other.proxy_jump, "jump");
    EXPECT_EQ(config.aliases(), (std::vector<std::string> { "box", "mybox" }));
}

TEST_F(SshConfigTest, SettingsTable)
{
    struct Case {
        char const* label;
        char const* text;
        char const* host;
        HostConfig expected;
    };
    auto base = [](char const* alias) {
        HostConfig config;
        config.alias = alias;
        config.host_name = alias;
        return config;
    };
    auto with = [&](char const* alias, auto change) {
        auto config = base(alias);
        change(config);
        return config;
    };
    // A port of 70000 is ignored, but 0 and +22 are accepted. NONE counts as the first value and
    // means no proxy, so the ProxyCommand after it has no effect. A negated pattern excludes the
    // host whether it stands before or after the *. A ~ followed by a user name is not expanded.
    Case const cases[] = {
        { "empty", "", "h", base("h") },
        { "port plus", "Port +22\nHost h\nPort 23", "h", with("h", [](HostConfig& c) { c.port = 22; }) },
        { "port too big", "Port 70000", "h", base("h") },
        { "port zero", "Port 0", "h", with("h", [](HostConfig& c) { c.port = 0; }) },
        { "identities YES", "IdentitiesOnly YES", "h", with("h", [](HostConfig& c) { c.identities_only = true; }) },
        { "proxy none", "ProxyJump NONE\nProxyCommand ssh", "h", base("h") },
        { "proxy jump then command", "ProxyJump j\nProxyCommand c", "h",
            with("h", [](HostConfig& c) { c.proxy_jump = "j"; }) },
        { "user without value", "User\nUser bob", "h", with("h", [](HostConfig& c) { c.user = "bob"; }) },
        { "negated", "Host * !h\nUser x", "h", base("h") },
        { "negated first", "Host !h *\nUser x", "h", base("h") },
        { "case of host", "Host MIXED\nUser x", "Mixed", with("Mixed", [](HostConfig& c) { c.user = "x"; }) },
        { "empty host line", "Host\nUser x", "h", base("h") },
        { "tilde", "IdentityFile ~\nIdentityFile ~me/k", "h",
            with("h", [&](HostConfig& c) { c.identity_files = { home(), "~me/k" }; }) },
        { "remote user default", "IdentityFile %r-%u", "h",
            with("h", [](HostConfig& c) { c.identity_files = { "me-me" }; }) },
        { "host name token", "HostName x\nIdentityFile %h-%n", "h", with("h", [](HostConfig& c) {
              // In IdentityFile, %h is the resolved host name x and %n the alias h.
              c.host_name = "x";
              c.identity_files = { "x-h" };
          }) },
        { "user not expanded", "User %u", "h", with("h", [](HostConfig& c) { c.user = "%u"; }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(resolve(c.text, c.host), c.expected);
    }
}

TEST_F(SshConfigTest, LocalUserFallsBackToUsernameThenEmpty)
{
    ::unsetenv("USER");
    ::setenv("USERNAME", "other", 1);
    EXPECT_EQ(resolve("IdentityFile %u", "h").identity_files, std::vector<std::string> { "other" });
    ::setenv("USERNAME", "bad\xff", 1);
    // A name that is not valid UTF-8 counts as empty, so only the dot after %u remains.
    EXPECT_EQ(resolve("IdentityFile %u.", "h").identity_files, std::vector<std::string> { "." });
}

TEST_F(SshConfigTest, AliasesSkipWildcardsNegationsMatchAndRepeats)
{
    auto config = SshConfig::parse("Host web db\nHost *\nHost web* !old\nHost DB Other\nMatch all\n", home());
    EXPECT_EQ(config.aliases(), (std::vector<std::string> { "web", "db", "other" }));
}

TEST_F(SshConfigTest, LoadsNothingWithoutAFile)
{
    EXPECT_TRUE(list_ssh_hosts().empty());
    write_ssh("config", "Host a\n\xff\n");
    // The invalid byte discards the whole file, including the good Host line before it.
    EXPECT_TRUE(SshConfig::load(home()).aliases().empty());
    write_ssh("config", "Host a\nHostName b\n");
    auto hosts = list_ssh_hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts.front().host_name, "b");
}

TEST_F(SshConfigTest, IncludesGlobsInByteOrderWithDotFiles)
{
    // Relative paths start from the .ssh folder, and those that find nothing do not end the load.
    write_ssh("config", "Include conf.d/* missing/* /no/such/file\nHost after\n");
    write_ssh("conf.d/b", "Host b\n");
    write_ssh("conf.d/B", "Host upper\n");
    write_ssh("conf.d/.dot", "Host dot\n");
    write_ssh("conf.d/a", "Host a\n");
    write_ssh("conf.d/latin", "Host latin\n\xe9\n");
    write_ssh("target", "Host linked\n");
    std::filesystem::create_directories(home() + "/.ssh/conf.d/folder");
    std::filesystem::create_symlink(home() + "/.ssh/target", home() + "/.ssh/conf.d/link");
    std::filesystem::create_symlink(home() + "/.ssh/nothing", home() + "/.ssh/conf.d/dangling");
    // By bytes, .dot (0x2e) sorts before B (0x42), and B before a (0x61). The latin file is
    // dropped because it is not valid UTF-8, the folder and the dangling link are passed over, and
    // the link to a file is followed.
    EXPECT_EQ(SshConfig::load(home()).aliases(),
        (std::vector<std::string> { "dot", "upper", "a", "b", "linked", "after" }));
}

TEST_F(SshConfigTest, IncludeWildcardsAreCaseSensitiveAndOnlyInTheLastPart)
{
    // The first pattern has its wildcard in a folder name, so it finds nothing although confA/x
    // exists. In the second, ? stands for one character, which leaves out 12.conf.
    write_ssh("config", "Include ~/.ssh/conf*/x\nInclude " + home() + "/.ssh/in/?.conf\n");
    write_ssh("confA/x", "Host never\n");
    write_ssh("in/1.conf", "Host one\n");
    write_ssh("in/1.CONF", "Host upper\n");
    write_ssh("in/12.conf", "Host two\n");
    EXPECT_EQ(SshConfig::load(home()).aliases(), std::vector<std::string> { "one" });
}

TEST_F(SshConfigTest, IncludedLinesContinueTheCurrentBlock)
{
    write_ssh("config", "Host box\nInclude part\nUser after\n");
    write_ssh("part", "Port 2200\nHost other\n");
    auto config = SshConfig::load(home());
    EXPECT_EQ(config.resolve("box").port, 2200);
    // "Host other" stays open after the included file ends, so the "User after" line that follows
    // the Include belongs to other, not to box.
    EXPECT_EQ(config.resolve("box").user, std::nullopt);
    EXPECT_EQ(config.resolve("other").user, "after");
}

TEST_F(SshConfigTest, ASelfIncludeIsReadNineTimes)
{
    write_ssh("config", "IdentityFile k\nInclude config\n");
    auto config = SshConfig::load(home());
    // The file itself plus eight nested reads. Each adds one k, and repeated identity files are
    // kept, so their number counts the reads.
    EXPECT_EQ(config.resolve("h").identity_files.size(), 9u);
    auto const& last = config.blocks().front().entries.back();
    EXPECT_EQ(last, (ConfigEntry { "include", { "config" } }));
}

TEST_F(SshConfigTest, OneLoadReadsABoundedNumberOfIncludedFiles)
{
    // Five includes of itself per file would be 5^8 reads at the deepest level.
    write_ssh("config", "IdentityFile k\nInclude config config config config config\n");
    auto config = SshConfig::load(home());
    // The bound covers included files only, so the starting file adds one more k.
    EXPECT_EQ(config.resolve("h").identity_files.size(), 1u + max_included_files);

    // Below the bound, every file of a wide include is still read.
    write_ssh("config", "Include a b c\nHost x\n");
    for (auto name : { "a", "b", "c" })
        write_ssh(name, std::string("Host ") + name + "\n");
    EXPECT_EQ(SshConfig::load(home()).aliases(), (std::vector<std::string> { "a", "b", "c", "x" }));
}

TEST(SshConfigRandom, ParsesAnyTextWithoutCrashing)
{
    // The fixed seed produces the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    // Among the pieces are a byte that UTF-8 never uses and a lead byte that may end up without
    // its continuation.
    std::string_view const pieces[] = { "Host", "Match", "all", "Port", "User", "IdentityFile", "%", "%h", "%r",
        "\"", "=", " ", "\t", "\n", "\r\n", "#", "!", "*", "?", "~", "~/", "\xff", "\xc3", "\xe3\x80\x80", "x",
        "ProxyCommand", "none", "Include", "/dev/null" };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        auto length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % std::size(pieces)];
        auto config = SshConfig::parse(text, "/nonexistent-home");
        for (auto const& alias : config.aliases())
            (void)config.resolve(alias);
        (void)config.resolve("x");
        (void)config.resolve(text);
    }
}
