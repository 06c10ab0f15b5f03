/*
 * Checks how a piece of text plus a base folder becomes an existing location. The purely textual
 * step, normalize_lexically, is tested alone on strings; resolve_location runs against a real
 * temporary tree, because its result tells folders from files. For a folder only dir is set, while
 * for a file dir is its parent and the second member the file itself.
 */
#include "core/local/resolve.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace korvel;

TEST(NormalizeLexically, AppliesDotsWithoutTheDisk)
{
    struct Case {
        char const* path;
        char const* normalized;
    };
    // A ".." with nothing left to remove is dropped, at the root and in relative paths alike:
    // "a/../../b" loses "a", ignores the second "..", and ends as "b".
    Case const cases[] = {
        { "/a/b/../c/./d/", "/a/c/d" }, { "/..", "/" }, { "/a/../..", "/" }, { "//a//b", "/a/b" },
        { "../a", "a" }, { "a/../../b", "b" }, { "a/..", "" }, { "/", "/" }, { ".", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_lexically(c.path), c.normalized);
    }
}

class ResolveLocation : public test::HomeTest { };

TEST_F(ResolveLocation, HomeFolderForms)
{
    temp().make_dir("home/Desktop");
    temp().make_dir("home/Documents");
    auto home = temp() / "home";
    ::setenv("HOME", home.c_str(), 1);

    auto alone = resolve_location("~", "/");
    ASSERT_OK(alone);
    EXPECT_EQ(alone.value(), (Resolved { home, std::nullopt }));

    // Surrounding blanks are trimmed before "~" is recognised, and the ".." is applied after the
    // home folder has been put in.
    auto below = resolve_location("  ~/Documents/../Desktop\t", "/");
    ASSERT_OK(below);
    EXPECT_EQ(below.value().dir, home + "/Desktop");

    // Without HOME, the user database's home folder serves.
    struct passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    for (bool unset : { true, false }) {
        SCOPED_TRACE(unset ? "unset" : "empty");
        if (unset)
            ::unsetenv("HOME");
        else
            ::setenv("HOME", "", 1);
        auto from_database = resolve_location("~", "/");
        ASSERT_OK(from_database);
        EXPECT_EQ(from_database.value().dir, user->pw_dir);
    }
}

TEST_F(ResolveLocation, JoinsWithTheBase)
{
    temp().make_dir("a/b/c");
    temp().write_file("a/notes.txt", "x");
    auto base = temp() / "a/b/c";

    auto up_two = resolve_location("../..", base);
    ASSERT_OK(up_two);
    EXPECT_EQ(up_two.value(), (Resolved { temp() / "a", std::nullopt }));

    auto root = resolve_location("..", "/");
    ASSERT_OK(root);
    EXPECT_EQ(root.value().dir, "/");

    auto absolute = resolve_location(temp() / "a", "/nowhere");
    ASSERT_OK(absolute);
    EXPECT_EQ(absolute.value().dir, temp() / "a");

    // From a/b/c/ two steps up reach a, so the result splits into folder a and file a/notes.txt.
    // The slash ending the base must not count as another level.
    auto file = resolve_location("../../notes.txt", base + "/");
    ASSERT_OK(file);
    EXPECT_EQ(file.value(), (Resolved { temp() / "a", temp() / "a/notes.txt" }));
}

TEST_F(ResolveLocation, LinksAreNotResolved)
{
    temp().make_dir("real/inner");
    ASSERT_EQ(::symlink((temp() / "real/inner").c_str(), (temp() / "link").c_str()), 0);
    auto link = resolve_location("link", temp().path());
    ASSERT_OK(link);
    EXPECT_EQ(link.value(), (Resolved { temp() / "link", std::nullopt }));
    // ".." after the link goes to the link's own parent.
    auto up = resolve_location("link/..", temp().path());
    ASSERT_OK(up);
    EXPECT_EQ(up.value().dir, temp().path());
}

TEST_F(ResolveLocation, Failures)
{
    // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks.
    for (char const* blank : { "", "  \t\n", "\u3000" }) {
        auto result = resolve_location(blank, "/");
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidName);
        EXPECT_EQ(result.error().message(), "\u201C\u201D is not a valid name");
    }
    // The folder x does not exist, yet only "missing" is reported: "x/.." is cancelled as text
    // before the disk is asked.
    auto missing = resolve_location("x/../missing", temp().path());
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().path(), temp() / "missing");
}

TEST_F(ResolveLocation, EmptyBaseStaysRelative)
{
    temp().make_dir("rel/sub");
    temp().write_file("rel/file", "x");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(temp().path().c_str()), 0);
    auto folder = resolve_location("./rel/sub/", "");
    auto file = resolve_location("rel/file", "");
    // The working directory belongs to the whole process. It is put back before the results are
    // asserted, since a failing ASSERT leaves the test at once.
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_OK(folder);
    EXPECT_EQ(folder.value(), (Resolved { "rel/sub", std::nullopt }));
    ASSERT_OK(file);
    EXPECT_EQ(file.value(), (Resolved { "rel", "rel/file" }));
}
