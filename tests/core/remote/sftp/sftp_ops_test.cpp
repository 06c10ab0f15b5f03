#include "core/remote/sftp/sftp_fs.h"
#include "tests/core/remote/sftp/sftp_script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace korvel::remote::sftp {
namespace {

namespace fs = std::filesystem;
using test::block_on;

void touch(std::string const& path, std::string const& text = "x") { std::ofstream(path, std::ios::binary) << text; }

class SftpOpsTest : public test_support::ScriptedSftpFixture { };

TEST_F(SftpOpsTest, CreatesFoldersAndNamesTheServerPathWhenTaken)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    touch(dir + "/New Folder");

    auto made = block_on(sftp->create_dir(at(dir), "Made"));
    ASSERT_OK(made);
    EXPECT_EQ(made.value().name, "Made");
    EXPECT_EQ(made.value().path, at(dir + "/Made"));
    EXPECT_EQ(made.value().kind, EntryKind::Dir);
    EXPECT_TRUE(fs::is_directory(dir + "/Made"));

    auto taken = block_on(sftp->create_dir(at(dir), "New Folder"));
    ASSERT_TRUE(taken.is_error());
    EXPECT_EQ(taken.error().kind(), ErrorKind::AlreadyExists);
    EXPECT_EQ(taken.error().message(), "“" + dir + "/New Folder” already exists");

    auto no_parent = block_on(sftp->create_dir(at(dir + "/missing"), "x"));
    ASSERT_TRUE(no_parent.is_error());
    EXPECT_EQ(no_parent.error().message(), "“" + dir + "/missing/x” does not exist");

    // The name is checked before the location.
    for (auto const& parent : { at(dir), std::string("sftp://elsewhere/x"), std::string("nonsense") }) {
        auto refused = block_on(sftp->create_dir(parent, "a/b"));
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message(), "“a/b” is not a valid name");
    }
}

TEST_F(SftpOpsTest, RenamesWithAnExistenceCheckUnlessOnlyAsciiCaseChanges)
{
    auto sftp = open_scripted("plain");
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    touch(dir + "/Report.txt");
    touch(dir + "/Other.txt");
    touch(dir + "/\xC3\xA9.txt");  // é
    touch(dir + "/\xC3\x89.txt");  // É

    auto before = requests().size();
    auto recased = block_on(sftp->rename(at(dir + "/Report.txt"), "report.TXT"));
    ASSERT_OK(recased);
    EXPECT_EQ(recased.value().path, at(dir + "/report.TXT"));
    EXPECT_TRUE(fs::exists(dir + "/report.TXT"));
    auto sent = requests();
    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(sent[before], "RENAME " + dir + "/Report.txt") << "no LSTAT of the target first";

    before = sent.size();
    auto taken = block_on(sftp->rename(at(dir + "/report.TXT"), "Other.txt"));
    ASSERT_TRUE(taken.is_error());
    EXPECT_EQ(taken.error().kind(), ErrorKind::AlreadyExists);
    EXPECT_EQ(taken.error().message(), "“" + dir + "/Other.txt” already exists");
    sent = requests();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
        std::vector<std::string> { "LSTAT " + dir + "/Other.txt" });

    // Only ASCII letters are exempt: "é" to "É" meets the existing "É.txt".
    auto accented = block_on(sftp->rename(at(dir + "/\xC3\xA9.txt"), "\xC3\x89.txt"));
    ASSERT_TRUE(accented.is_error());
    EXPECT_EQ(accented.error().kind(), ErrorKind::AlreadyExists);

    before = requests().size();
    auto top = block_on(sftp->rename(server() + "/", "x"));
    ASSERT_TRUE(top.is_error());
    EXPECT_EQ(top.error().message(), "The server’s top folder can’t be renamed");
    auto top_bad_name = block_on(sftp->rename(server() + "/", "a/b"));
    ASSERT_TRUE(top_bad_name.is_error());
    EXPECT_EQ(top_bad_name.error().message(), "“a/b” is not a valid name");
    EXPECT_EQ(requests().size(), before);
}

TEST_F(SftpOpsTest, RefusesToDeleteTheTopFolderWithoutARequest)
{
    auto sftp = open_scripted("plain");
    ASSERT_TRUE(sftp);
    auto before = requests().size();
    for (auto const& top : { server(), server() + "/", server() + "/a/.." }) {
        auto refused = block_on(sftp->remove(top));
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message(), "The server’s top folder can’t be deleted");
    }
    EXPECT_EQ(requests().size(), before);
}

TEST_F(SftpOpsTest, DeletesTreesDepthFirstAndLinksThemselves)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    fs::create_directories(dir + "/tree/a/b");
    touch(dir + "/tree/a/b/deep.txt");
    touch(dir + "/tree/top.txt");
    fs::create_directories(dir + "/kept/inside");
    touch(dir + "/kept/inside/file");
    fs::create_directory_symlink(dir + "/kept", dir + "/tree/link_out");
    fs::create_directory_symlink(dir + "/kept", dir + "/link");

    ASSERT_OK(block_on(sftp->remove(at(dir + "/tree"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/tree")));
    ASSERT_OK(block_on(sftp->remove(at(dir + "/link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/link")));
    EXPECT_TRUE(fs::exists(dir + "/kept/inside/file"));

    auto missing = block_on(sftp->remove(at(dir + "/tree")));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST_F(SftpOpsTest, ADeleteStopsAtTheFirstChildThatStays)
{
    // The server runs as nobody: a child owned by root with something inside can't go.
    test::SshdOptions options;
    options.sftp_subsystem = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/lib/openssh/sftp-server";
    auto sftp = open(options);
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    fs::permissions(dir, fs::perms(0755));
    auto folder = dir + "/folder";
    fs::create_directories(folder);
    for (auto name : { "c1", "c2", "c3", "c4", "c5" }) {
        fs::create_directories(folder + "/" + name);
        touch(folder + "/" + name + "/inner");
    }
    std::vector<std::string> order;
    auto listed = block_on(sftp->list(at(folder)));
    ASSERT_OK(listed);
    for (auto const& entry : listed.value())
        order.push_back(entry.name);
    ASSERT_EQ(order.size(), 5u);
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto locked = folder + "/" + order[2];
    ASSERT_EQ(::chown(locked.c_str(), 0, 0), 0);

    auto failed = block_on(sftp->remove(at(folder)));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "Permission denied for “" + locked + "/inner”");
    EXPECT_FALSE(fs::exists(folder + "/" + order[0]));
    EXPECT_FALSE(fs::exists(folder + "/" + order[1]));
    EXPECT_TRUE(fs::exists(locked + "/inner"));
    EXPECT_TRUE(fs::exists(folder + "/" + order[3] + "/inner"));
    EXPECT_TRUE(fs::exists(folder + "/" + order[4] + "/inner"));
}

TEST_F(SftpOpsTest, MovesOnlyOntoFreeTargetsOfThisServer)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    touch(dir + "/a", "A");
    touch(dir + "/b", "B");
    fs::create_directories(dir + "/sub");

    auto taken = block_on(sftp->move_to(at(dir + "/a"), at(dir + "/b")));
    ASSERT_TRUE(taken.is_error());
    EXPECT_EQ(taken.error().kind(), ErrorKind::AlreadyExists);
    EXPECT_EQ(taken.error().message(), "“" + dir + "/b” already exists");
    EXPECT_EQ(test::read_file(dir + "/b"), "B");

    auto foreign = "sftp://root@127.0.0.1:1" + dir + "/a";
    auto elsewhere = block_on(sftp->move_to(foreign, at(dir + "/c")));
    ASSERT_TRUE(elsewhere.is_error());
    EXPECT_EQ(elsewhere.error().message(), "“" + foreign + "” is on another server");

    ASSERT_OK(block_on(sftp->move_to(at(dir + "/a"), at(dir + "/sub/moved"))));
    EXPECT_EQ(test::read_file(dir + "/sub/moved"), "A");
    EXPECT_FALSE(fs::exists(dir + "/a"));
}

TEST_F(SftpOpsTest, SetsWholeSecondsWithinThirtyTwoBits)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto file = files() / "timed";
    touch(file);
    struct Case {
        std::int64_t ms;
        std::int64_t seconds;
    };
    for (auto c : { Case { -5000, 0 }, Case { 1999, 1 }, Case { 1700000000123, 1700000000 },
             Case { 4294967296000, 4294967295 }, Case { 9000000000000000, 4294967295 } }) {
        SCOPED_TRACE(c.ms);
        ASSERT_OK(block_on(sftp->set_modified(at(file), c.ms)));
        struct stat st { };
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, c.seconds);
        EXPECT_EQ(st.st_atim.tv_sec, c.seconds);
    }
    auto missing = block_on(sftp->set_modified(at(file + ".gone"), 0));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "“" + file + ".gone” does not exist");
}

TEST_F(SftpOpsTest, LocationTextsNeedNoServer)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    Vfs const& vfs = *sftp;
    EXPECT_EQ(vfs.join("sftp://host/a", "b"), "sftp://host/a/b");
    EXPECT_EQ(vfs.join("not-a-url//", "b"), "not-a-url/b");
    EXPECT_EQ(vfs.parent("sftp://host/"), std::nullopt);
    EXPECT_EQ(vfs.parent("sftp://host/a"), "sftp://host/");
    EXPECT_TRUE(vfs.segments("not-a-url").empty());
    auto segments = vfs.segments("sftp://host/a");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Segment { "host", "sftp://host/" }));
    EXPECT_EQ(segments[1], (Segment { "a", "sftp://host/a" }));
}

}
}
