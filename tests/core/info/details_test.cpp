/*
 * Checks what info::details reports on real files, folders and links in a temporary folder:
 * permissions, owner, access time, link target and item counts. Each test sets modes, times or
 * owners by system calls first and then compares the answer. Item counts exist only for folders
 * that can be listed, so several tests tell "none" from zero. Two tests need root, one to give a
 * file away and one to drop root in a child process.
 */
#include "core/info/details.h"

#include "core/entry/file_flags.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;

namespace {

// Takes the place of the real source of file flags, so that a hidden flag can be tested on a file
// system without one. It goes by the name alone.
std::uint32_t hidden_when_named_flagged(int, char const* name)
{
    return std::strcmp(name, "flagged") == 0 ? hidden_file_flag : 0;
}

// utimes sets both times together, so the modification time moves too. A failed ASSERT leaves only
// this helper, and the test goes on.
void set_access_time(std::string const& path, std::int64_t seconds)
{
    struct timeval times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

}

TEST(Details, PermissionText)
{
    EXPECT_EQ(info::permission_text(0750), "rwxr-x---");
    EXPECT_EQ(info::permission_text(0), "---------");
    // The text covers the nine permission bits; the set-user-ID bit does not change it, though
    // `mode` does show it in the next test.
    EXPECT_EQ(info::permission_text(04755), info::permission_text(0755));
}

TEST(Details, AFile)
{
    test::TempDir dir;
    dir.write_file("file", "abc");
    ASSERT_EQ(::chmod((dir / "file").c_str(), 04755), 0);
    // Two seconds before 1970 must come out as -2000, so the time is in milliseconds and may be
    // negative.
    set_access_time(dir / "file", -2);
    auto result = info::details(dir / "file");
    ASSERT_OK(result);
    auto const& details = result.value();
    EXPECT_EQ(details.permissions, "rwxr-xr-x");
    EXPECT_EQ(details.mode, "4755");
    EXPECT_EQ(details.owner, ::getpwuid(::getuid())->pw_name);
    EXPECT_EQ(details.group, ::getgrgid(::getgid())->gr_name);
    EXPECT_EQ(details.accessed, -2000);
    EXPECT_EQ(details.link_target, std::nullopt);
    EXPECT_EQ(details.items, std::nullopt);
    EXPECT_EQ(details.hidden_items, std::nullopt);

    // The mode is octal without padding, so no bits at all gives "0" and not "000".
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0), 0);
    EXPECT_EQ(info::details(dir / "file").value().mode, "0");
}

TEST(Details, FolderCounts)
{
    test::TempDir dir;
    dir.make_dir("full");
    dir.write_file("full/.dot", "");
    dir.write_file("full/plain", "");
    dir.write_file("full/flagged", "");
    dir.make_dir("empty");
    auto previous = set_file_flags_source(hidden_when_named_flagged);
    auto full = info::details(dir / "full");
    // The source is shared by the whole process. It is put back before the ASSERT, which could
    // otherwise leave the test with the replacement still in place.
    set_file_flags_source(previous);
    ASSERT_OK(full);
    // The hidden ones count among the items: ".dot" is hidden by its name and "flagged" by its
    // flag, so 2 of the 3.
    EXPECT_EQ(full.value().items, 3u);
    EXPECT_EQ(full.value().hidden_items, 2u);

    auto empty = info::details(dir / "empty");
    ASSERT_OK(empty);
    // An empty folder has zero items, not an unknown number.
    EXPECT_EQ(empty.value().items, 0u);
    EXPECT_EQ(empty.value().hidden_items, 0u);
}

TEST(Details, Links)
{
    test::TempDir dir;
    dir.make_dir("folder");
    dir.write_file("folder/a", "");
    ASSERT_EQ(::chmod((dir / "folder").c_str(), 0701), 0);
    set_access_time(dir / "folder", 1000);
    ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir / "broken").c_str()), 0);

    // The target is the text stored in the link, while items, mode and access time come from the
    // folder it leads to.
    auto linked = info::details(dir / "to-folder");
    ASSERT_OK(linked);
    EXPECT_EQ(linked.value().link_target, "folder");
    EXPECT_EQ(linked.value().items, 1u);
    EXPECT_EQ(linked.value().mode, "701");
    EXPECT_EQ(linked.value().accessed, 1'000'000);

    // With nothing at the other end, the link itself is described. 777 is the mode Linux gives to
    // links.
    auto broken = info::details(dir / "broken");
    ASSERT_OK(broken);
    EXPECT_EQ(broken.value().link_target, "missing");
    EXPECT_EQ(broken.value().items, std::nullopt);
    EXPECT_EQ(broken.value().mode, "777");
}

TEST(Details, Failures)
{
    test::TempDir dir;
    auto missing = info::details(dir / "missing");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().path(), dir / "missing");
}

TEST(Details, UnknownOwnerIsANumber)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "giving a file to another user needs root";
    test::TempDir dir;
    dir.write_file("orphan", "");
    // Ids that no user database here holds.
    ASSERT_EQ(::chown((dir / "orphan").c_str(), 54321, 54322), 0);
    auto result = info::details(dir / "orphan");
    ASSERT_OK(result);
    // With no name to be found for the id, the number itself is shown.
    EXPECT_EQ(result.value().owner, "54321");
    EXPECT_EQ(result.value().group, "54322");
}

TEST(Details, UnlistableFolderHasNoCounts)
{
    // Root can list a folder whatever its mode, so the question is asked by a child with another
    // user.
    if (!test::running_as_root())
        GTEST_SKIP() << "the test drops root in a child";
    test::TempDir dir;
    dir.make_dir("closed");
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
    // The child must be able to pass through the temporary folder to reach the closed one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    auto child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        auto result = info::details(dir / "closed");
        // Reading a folder's mode needs no right to list it, so the call succeeds and only the
        // counts are absent. Exit code 2 means the user could not be changed, 1 a wrong answer.
        bool as_expected = !result.is_error() && !result.value().items && !result.value().hidden_items
            && result.value().permissions == "---------";
        ::_exit(as_expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
