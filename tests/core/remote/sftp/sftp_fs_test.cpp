/*
 * Compares what the client reports about files and folders with what the test has put on the disk
 * of a real sshd. One test builds a folder of awkward names, modes and links, and checks that list
 * and stat both describe each item in the same way. The others deal with locations: the spellings
 * of the top folder, the path sent to the server, and which locations belong to the session's
 * server at all.
 */
#include "core/remote/sftp/requests.h"
#include "core/remote/sftp/sftp_fs.h"
#include "tests/core/remote/sftp/sftp_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace korvel::remote::sftp {
namespace {

namespace fs = std::filesystem;
using test::block_on;

// With `own` the times of a link itself are set. Without it the call follows the link, which would
// fail for one whose target is missing. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void set_times(std::string const& path, std::time_t seconds, bool own = false)
{
    timespec times[2] { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, own ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

// The mode is set after the text is written, since a file that is already read-only might refuse
// to open for writing. Setting it explicitly also makes it independent of the umask.
void write_mode(std::string const& path, std::string const& text, fs::perms mode)
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

class SftpFsTest : public test_support::SftpFixture { };

struct ListedCase {
    std::string name;
    EntryKind kind;
    std::uint64_t size;
    bool symlink;
    bool readonly;
    bool hidden;
    std::string extension;
    std::optional<std::int64_t> modified; // Checked when set.
};

TEST_F(SftpFsTest, ListsEveryItemAsTheServerDescribesIt)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto dir = files() / "d";
    fs::create_directories(dir + "/sub");
    fs::create_directories(dir + "/Photos.app");
    write_mode(dir + "/ten.txt", "0123456789", fs::perms(0644));
    set_times(dir + "/ten.txt", 1700000000);
    // The relative target is resolved from the folder that holds the link, so the link leads to
    // dir/sub.
    fs::create_directory_symlink("sub", dir + "/to_dir");
    fs::create_symlink("ten.txt", dir + "/to_file");
    fs::create_symlink("missing", dir + "/dangling");
    // The link has no target to take a time from, so its own time is pinned and must turn up as
    // 1600000000000.
    set_times(dir + "/dangling", 1600000000, true);
    write_mode(dir + "/.profile", "x", fs::perms(0644));
    write_mode(dir + "/archive.TAR.GZ", "x", fs::perms(0644));
    write_mode(dir + "/notes.", "x", fs::perms(0644));
    write_mode(dir + "/ro.txt", "x", fs::perms(0444));
    write_mode(dir + "/ow.txt", "x", fs::perms(0466));
    // The byte FF is never valid in UTF-8, so the name is shown with U+FFFD in its place, which is
    // EF BF BD in the expected list.
    write_mode(dir + "/bad\xff.txt", "x", fs::perms(0644));

    // Links take size and time from their target but the extension from their own name, so
    // "to_file" has 10 bytes and no extension although it leads to ten.txt. The time is left out
    // where the test does not pin it.
    std::vector<ListedCase> const expected {
        { "sub", EntryKind::Dir, 0, false, false, false, "", { } },
        { "Photos.app", EntryKind::Dir, 0, false, false, false, "", { } },
        { "ten.txt", EntryKind::File, 10, false, false, false, "txt", 1700000000000 },
        { "to_dir", EntryKind::Dir, 0, true, false, false, "", { } },
        { "to_file", EntryKind::File, 10, true, false, false, "", 1700000000000 },
        { "dangling", EntryKind::Other, 0, true, false, false, "", 1600000000000 },
        { ".profile", EntryKind::File, 1, false, false, true, "", { } },
        { "archive.TAR.GZ", EntryKind::File, 1, false, false, false, "gz", { } },
        { "notes.", EntryKind::File, 1, false, false, false, "", { } },
        { "ro.txt", EntryKind::File, 1, false, true, false, "txt", { } },
        { "ow.txt", EntryKind::File, 1, false, true, false, "txt", { } },
        { "bad\xEF\xBF\xBD.txt", EntryKind::File, 1, false, false, false, "txt", { } },
    };

    auto listed = block_on(sftp->list(at(dir)));
    ASSERT_OK(listed);
    // emplace ignores a name that is already there, so a duplicate makes the map smaller than the
    // listing. Equal counts, together with finding each expected name, prove that nothing else was
    // listed.
    std::map<std::string, Entry> by_name;
    for (auto const& entry : listed.value())
        by_name.emplace(entry.name, entry);
    EXPECT_EQ(by_name.size(), listed.value().size()) << "a name listed twice";
    EXPECT_EQ(by_name.size(), expected.size()) << "listed more than the folder holds (\".\" or \"..\"?)";
    for (auto const& c : expected) {
        SCOPED_TRACE(c.name);
        auto found = by_name.find(c.name);
        ASSERT_NE(found, by_name.end());
        auto const& entry = found->second;
        EXPECT_EQ(entry.path, at(dir + "/" + c.name));
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.symlink, c.symlink);
        EXPECT_EQ(entry.readonly, c.readonly);
        EXPECT_EQ(entry.hidden, c.hidden);
        EXPECT_EQ(entry.extension, c.extension);
        EXPECT_EQ(entry.created, std::nullopt);
        EXPECT_TRUE(entry.modified.has_value());
        if (c.modified) {
            EXPECT_EQ(entry.modified, c.modified);
        }
    }

    // The same entries come from stat, item by item; the name shown with U+FFFD included.
    for (auto const& entry : listed.value()) {
        SCOPED_TRACE(entry.name);
        // The path holds the replacement character, which is not the name on disk, so stat has to
        // find the real item behind it.
        auto stated = block_on(sftp->stat(entry.path));
        ASSERT_OK(stated);
        EXPECT_EQ(stated.value(), entry);
    }
}

TEST_F(SftpFsTest, StatsTheTopFolderAndNamesPathsOnTheServer)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto dir = files() / "a";
    fs::create_directories(dir + "/b");

    // Three spellings of the same folder: no path, a slash, and a path that climbs back to the
    // top. None leaves a last component to use as a name, so the host takes its place.
    for (auto const& top : { server(), server() + "/", server() + "/tmp/.." }) {
        SCOPED_TRACE(top);
        auto entry = block_on(sftp->stat(top));
        ASSERT_OK(entry);
        EXPECT_EQ(entry.value().name, "127.0.0.1");
        EXPECT_EQ(entry.value().path, RemoteUrl::parse(top).value().location());
        EXPECT_EQ(entry.value().kind, EntryKind::Dir);
    }
    auto nested = block_on(sftp->stat(at(dir + "/b")));
    ASSERT_OK(nested);
    EXPECT_EQ(nested.value().name, "b");
    EXPECT_EQ(nested.value().path, at(dir + "/b"));

    auto missing = block_on(sftp->stat(at(dir + "/missing")));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "“" + dir + "/missing” does not exist");
    // The ".." is resolved before the error is worded, so the message shows the path without the
    // detour through b.
    auto not_a_folder = block_on(sftp->list(at(dir + "/b/../missing")));
    ASSERT_TRUE(not_a_folder.is_error());
    EXPECT_EQ(not_a_folder.error().message(), "“" + dir + "/missing” does not exist");

    // The top folder lists whatever the location's form.
    auto top = block_on(sftp->list(server()));
    ASSERT_OK(top);
    bool has_tmp = false;
    // The server shares this machine's files, so /tmp must be among them. Comparing the whole path
    // also shows that exactly one slash joins it to a location that ends without one.
    for (auto const& entry : top.value())
        has_tmp = has_tmp || (entry.name == "tmp" && entry.path == server() + "/tmp");
    EXPECT_TRUE(has_tmp);
}

TEST_F(SftpFsTest, TheServerRefusesAnEmptyPathSoTheTopGoesAsSlash)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    // Calls the request directly with an empty path to show how the server itself answers; the
    // last check then shows that server_path sends "/" for a location without a path.
    auto empty = block_on(lstat(sftp->connection, ""));
    ASSERT_TRUE(empty.is_error());
    EXPECT_EQ(sftp_error("", empty.failure()).kind(), ErrorKind::NotFound);
    EXPECT_EQ(server_path(RemoteUrl::parse(server()).value()), "/");
}

TEST_F(SftpFsTest, RefusesLocationsOfOtherServersBeforeAnyRequest)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto port = std::to_string(sshd().port());
    // Nothing has to listen on this port, because the location is expected to be refused by
    // comparison alone.
    auto other_port = "sftp://root@127.0.0.1:" + std::to_string(sshd().port() + 1) + "/tmp";
    auto no_port = std::string("sftp://root@127.0.0.1/tmp");
    for (auto const& location : { other_port, no_port }) {
        auto stated = block_on(sftp->stat(location));
        ASSERT_TRUE(stated.is_error());
        EXPECT_EQ(stated.error().message(), "“" + location + "” is on another server");
    }
    // There is no host after the scheme, so this fails as a location before servers are compared.
    auto unparsable = block_on(sftp->list("sftp://"));
    ASSERT_TRUE(unparsable.is_error());
    EXPECT_EQ(unparsable.error().message(), "“sftp://” is not a server location");
    // Another user, or none, on the same host and port is this server.
    for (auto const& location : { "sftp://ann@127.0.0.1:" + port + "/tmp", "sftp://127.0.0.1:" + port + "/tmp" }) {
        auto stated = block_on(sftp->stat(location));
        ASSERT_OK(stated);
        // The entry keeps the location as the caller wrote it, including another user or none, and
        // does not put the session's own user in.
        EXPECT_EQ(stated.value().path, location);
    }
}

}
}
