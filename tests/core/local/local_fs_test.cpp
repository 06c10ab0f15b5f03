/*
 * Runs the local file system through its asynchronous interface and, where needed, through its
 * blocking functions, then checks the disk with plain system calls. The fixture has a runtime, the
 * file system and a temporary folder, and waits for each task, so the tests read as ordinary
 * sequences. Refusals are checked by kind and by the path they name, and often also by the files
 * left unharmed. Tests that need a missing permission run the blocking functions in a child
 * process, and others bring about races by a second thread or by a hook inside the listing.
 */
#include "core/local/list_seam.h"
#include "core/local/local_fs.h"
#include "core/local/system.h"

#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace korvel;

namespace {

class LocalFsTest : public ::testing::Test {
protected:
    template<typename T>
    Result<T> run(boost::asio::awaitable<Result<T>> task)
    {
        return test::block_on(runtime.executor(), std::move(task));
    }

    // Sorted, because a listing comes in the folder's own order. A failed listing is recorded as a
    // test failure and then gives no names.
    std::vector<std::string> names_in(std::string const& path)
    {
        auto listed = run(fs->list(path));
        EXPECT_FALSE(listed.is_error());
        std::vector<std::string> names;
        if (listed.is_error())
            return names;
        for (auto const& entry : listed.value())
            names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // lstat looks at the item itself, so a link counts as existing even when it leads nowhere.
    bool exists(std::string const& path)
    {
        struct stat buffer { };
        return ::lstat(path.c_str(), &buffer) == 0;
    }

    // Members are destroyed in reverse order: the temporary folder goes first, and the runtime
    // outlives the file system.
    Runtime runtime { 2 };
    std::shared_ptr<Vfs> fs = std::make_shared<LocalFs>();
    test::TempDir temp;
};

// Chosen over the template below for Result<void>. A failed ASSERT in either one ends only the
// helper, not the calling test.
void expect_error(Result<void> const& result, ErrorKind kind, std::string const& path)
{
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().kind(), kind) << result.error().message();
    EXPECT_EQ(result.error().path(), path);
}

template<typename T>
void expect_error(Result<T> const& result, ErrorKind kind, std::string const& path)
{
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().kind(), kind) << result.error().message();
    EXPECT_EQ(result.error().path(), path);
}

struct timespec times_of(std::string const& path, bool access)
{
    struct stat buffer { };
    EXPECT_EQ(::stat(path.c_str(), &buffer), 0);
    return access ? buffer.st_atim : buffer.st_mtim;
}

// Runs `body` in a child process as the user "nobody" and answers its exit code.
template<typename Body>
int as_nobody(Body body)
{
    // Only the calling thread exists in the child after a fork, so the runtime's threads are not
    // there. `body` must therefore use the blocking functions.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, as the user no longer has the right to change it. 100 and 101 lie
        // outside the codes that the bodies return, so a failed switch or a crash is told apart
        // from a wrong answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}

TEST_F(LocalFsTest, ListReadsEveryItemOnce)
{
    temp.make_dir("dir/sub");
    temp.write_file("dir/a.TXT", "abc");
    temp.write_file("dir/.hidden", "");
    // Linux accepts the byte 0xFF in a name, but it is not UTF-8. The entry's name and path are
    // expected with U+FFFD in its place.
    temp.write_file(std::string("dir/bad\xff"), "");
    ASSERT_EQ(::symlink("sub", (temp / "dir/link").c_str()), 0);

    auto listed = run(fs->list(temp / "dir"));
    ASSERT_OK(listed);
    auto entries = listed.release_value();
    // The hidden file counts, while "." and ".." do not.
    ASSERT_EQ(entries.size(), 5u);
    auto find = [&](std::string const& name) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](auto const& e) { return e.name == name; });
        // A missing name gives an empty entry, so the checks below fail instead of reading past
        // the end.
        return it == entries.end() ? Entry {} : *it;
    };
    EXPECT_EQ(find("a.TXT").size, 3u);
    EXPECT_EQ(find("a.TXT").extension, "txt");
    EXPECT_EQ(find("a.TXT").path, temp / "dir/a.TXT");
    EXPECT_TRUE(find(".hidden").hidden);
    EXPECT_EQ(find("sub").kind, EntryKind::Dir);
    // A link takes the kind of what it leads to, and the separate flag tells that it is a link.
    EXPECT_EQ(find("link").kind, EntryKind::Dir);
    EXPECT_TRUE(find("link").symlink);
    EXPECT_EQ(find("bad\xEF\xBF\xBD").path, temp / "dir/bad\xEF\xBF\xBD");
}

TEST_F(LocalFsTest, ListFailuresAndLinks)
{
    temp.make_dir("empty");
    temp.make_dir("real");
    temp.write_file("real/one", "");
    temp.write_file("file", "");
    ASSERT_EQ(::symlink("real", (temp / "via").c_str()), 0);

    expect_error(run(fs->list(temp / "missing")), ErrorKind::NotFound, temp / "missing");
    expect_error(run(fs->list(temp / "file")), ErrorKind::NotADirectory, temp / "file");
    EXPECT_TRUE(names_in(temp / "empty").empty());
    // Entries keep the path that was asked for, not the link's target, and the trailing slash is
    // not doubled: "via/one".
    auto via = run(fs->list(temp / "via/"));
    ASSERT_OK(via);
    ASSERT_EQ(via.value().size(), 1u);
    EXPECT_EQ(via.value()[0].path, temp / "via/one");
    // The length 6 keeps the NUL inside the string. A C call would stop there and list /tmp.
    EXPECT_EQ(run(fs->list(std::string("/tmp\0x", 6))).error().kind(), ErrorKind::Io);
}

TEST_F(LocalFsTest, ListLeavesOutAnItemRemovedBeforeItsMetadataIsRead)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the listing's seam is in debug builds only";
#else
    temp.write_file("dir/kept", "");
    temp.write_file("dir/gone", "");
    temp.make_dir("dir/gone folder");
    int calls = 0;
    // Runs after the names are read and before their metadata is, which is the gap in which
    // another program could delete an item. Both a file and a folder disappear.
    local_seams::after_names_read = [&](std::string const& folder) {
        ++calls;
        EXPECT_EQ(::unlink((folder + "/gone").c_str()), 0);
        EXPECT_EQ(::rmdir((folder + "/gone folder").c_str()), 0);
    };
    auto names = names_in(temp / "dir");
    // The hook is global and refers to a local variable, so it must be gone before this test ends.
    local_seams::after_names_read = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(names, std::vector<std::string> { "kept" });
#endif
}

TEST_F(LocalFsTest, StatNamesTheItem)
{
    temp.write_file("f", "12");
    auto entry = run(fs->stat(temp / "f"));
    ASSERT_OK(entry);
    EXPECT_EQ(entry.value().size, 2u);
    expect_error(run(fs->stat(temp / "nope")), ErrorKind::NotFound, temp / "nope");
}

TEST_F(LocalFsTest, CreateDir)
{
    temp.write_file("taken", "");
    auto made = run(fs->create_dir(temp.path(), "new"));
    ASSERT_OK(made);
    EXPECT_EQ(made.value().kind, EntryKind::Dir);
    EXPECT_EQ(made.value().path, temp / "new");

    expect_error(run(fs->create_dir(temp.path(), "taken")), ErrorKind::AlreadyExists, temp / "taken");
    // The error names the item that was to be made, not the missing folder.
    expect_error(run(fs->create_dir(temp / "missing", "x")), ErrorKind::NotFound, temp / "missing/x");
    // The folder is missing as well, yet the name is what gets reported: it is checked before the
    // disk is touched.
    expect_error(run(fs->create_dir(temp / "missing", "..")), ErrorKind::InvalidName, "..");
    expect_error(run(fs->create_dir(temp.path(), "a/b")), ErrorKind::InvalidName, "a/b");
}

TEST_F(LocalFsTest, RenameRefusals)
{
    auto root = run(fs->rename("/", "x"));
    ASSERT_TRUE(root.is_error());
    EXPECT_EQ(root.error().kind(), ErrorKind::Other);
    EXPECT_EQ(root.error().message(), "The root folder cannot be renamed");
    // An empty path has no name to change either and is refused with the same kind as the root.
    EXPECT_EQ(run(fs->rename("", "x")).error().kind(), ErrorKind::Other);
    // Here both the item and the new name are unacceptable, and the name is judged first.
    expect_error(run(fs->rename("/", " ")), ErrorKind::InvalidName, " ");

    temp.write_file("a", "first");
    temp.write_file("b", "second");
    expect_error(run(fs->rename(temp / "a", "b")), ErrorKind::AlreadyExists, temp / "b");
    // A refusal must leave both files as they were.
    EXPECT_EQ(test::read_file(temp / "a"), "first");
    EXPECT_EQ(test::read_file(temp / "b"), "second");
    expect_error(run(fs->rename(temp / "gone", "c")), ErrorKind::NotFound, temp / "gone");
}

TEST_F(LocalFsTest, RenameToItsOwnNameOrAnotherCase)
{
    temp.write_file("Item", "data");
    // The name is taken, but by the item itself, so this must succeed and not report
    // AlreadyExists.
    auto same = run(fs->rename(temp / "Item", "Item"));
    ASSERT_OK(same);
    EXPECT_EQ(same.value().path, temp / "Item");
    EXPECT_EQ(test::read_file(temp / "Item"), "data");

    auto upper = run(fs->rename(temp / "Item", "ITEM"));
    ASSERT_OK(upper);
    EXPECT_EQ(upper.value().name, "ITEM");
    EXPECT_EQ(test::read_file(temp / "ITEM"), "data");
    // The old spelling must be gone, which shows that the item was renamed and not copied.
    EXPECT_FALSE(exists(temp / "Item"));

    // A trailing slash on the item does not make its own name another location.
    temp.make_dir("folder");
    ASSERT_OK(run(fs->rename(temp / "folder/", "folder")));
    EXPECT_TRUE(exists(temp / "folder"));
}

TEST_F(LocalFsTest, RenameOntoAHardLinkOfTheItemIsRefused)
{
    // rename(2) does nothing and succeeds when both names are links to one file, also when the
    // other name differs only in letter case.
    temp.write_file("a", "data");
    for (auto const* link : { "b", "A" }) {
        SCOPED_TRACE(link);
        ASSERT_EQ(::link((temp / "a").c_str(), (temp / link).c_str()), 0);
        // Success here would tell the user of a rename that did not take place. After the refusal
        // "a" is still there, so the next round can link to it again.
        expect_error(run(fs->rename(temp / "a", link)), ErrorKind::AlreadyExists, temp / link);
        expect_error(LocalFs::rename_blocking(temp / "a", link), ErrorKind::AlreadyExists, temp / link);
        EXPECT_TRUE(exists(temp / "a"));
        EXPECT_TRUE(exists(temp / link));
    }
}

TEST_F(LocalFsTest, RenameFailureNamesTheItem)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root to hand the folder to another user";
    temp.make_dir("locked");
    temp.write_file("locked/item", "");
    // Lets the other user reach the item. The folder "locked" stays root's, so that user may not
    // change the names in it.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    std::string item = temp / "locked/item";
    // The codes are 0 for the expected refusal, 1 for a rename that went through and 2 for a wrong
    // kind or path.
    int code = as_nobody([&] {
        auto renamed = LocalFs::rename_blocking(item, "other");
        if (!renamed.is_error())
            return 1;
        return renamed.error().kind() == ErrorKind::PermissionDenied && renamed.error().path() == item ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(LocalFsTest, NoReplaceRenameRefusesAnExistingTarget)
{
    // The rename itself refuses, not only the look-up before it.
    temp.write_file("from", "moving");
    temp.write_file("to", "kept");
    // Calls the lowest layer directly, so no earlier check can be what refuses.
    auto renamed = system::rename_no_replace((temp / "from").c_str(), (temp / "to").c_str());
    ASSERT_TRUE(renamed.is_error());
    EXPECT_EQ(renamed.error_code(), EEXIST);
    EXPECT_EQ(test::read_file(temp / "to"), "kept");
}

namespace {

// Races the move of a file onto `target` against another writer creating `target` exclusively.
// Whoever wins, nothing the other wrote may be lost.
template<typename Move>
void race_against_creation(test::TempDir const& temp, std::string const& label, Move move, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        // Every round has its own pair of names, so nothing left by an earlier one can decide the
        // outcome.
        auto suffix = label + "-" + std::to_string(round);
        auto source = temp / ("source-" + suffix);
        auto target = temp / ("target-" + suffix);
        temp.write_file("source-" + suffix, "ours");
        std::atomic<bool> start { false };
        // A plain bool is enough: the other thread writes it, and it is read only after join.
        bool created = false;
        std::thread other([&] {
            // Spins instead of sleeping, so that both sides set off as close together as possible.
            while (!start.load())
                ;
            // O_EXCL makes the creation fail if the target is already there, so either the writer
            // or the move gets the name, not both.
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            created = true;
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        });
        start = true;
        auto moved = move(source, target);
        // Comes before any ASSERT, because leaving with the thread still joinable would end the
        // program. It also makes sure that "theirs" is fully written before it is read.
        other.join();
        // If the writer got the name, the move has to fail and both files keep their contents. If
        // not, the move has no excuse to fail.
        if (created) {
            ASSERT_TRUE(moved.is_error()) << "round " << round << ": a concurrently created target was replaced";
            EXPECT_EQ(moved.error().kind(), ErrorKind::AlreadyExists);
            EXPECT_EQ(test::read_file(target), "theirs");
            EXPECT_EQ(test::read_file(source), "ours");
        } else {
            ASSERT_FALSE(moved.is_error()) << moved.error().message();
            EXPECT_EQ(test::read_file(target), "ours");
        }
    }
}

}

TEST_F(LocalFsTest, ConcurrentlyCreatedTargetIsNeverReplaced)
{
    race_against_creation(temp, "move", [](std::string const& from, std::string const& to) {
        return LocalFs::move_to_blocking(from, to);
    }, 500);
    race_against_creation(temp, "rename", [](std::string const& from, std::string const& to) {
        // A rename takes a bare name, so the folder is cut off: ".../target-rename-0" becomes
        // "target-rename-0". Source and target share a folder, which makes this the same move.
        auto renamed = LocalFs::rename_blocking(from, to.substr(to.rfind('/') + 1));
        // Drops the entry that a rename answers, so both operations can go through the same
        // helper.
        return renamed.is_error() ? Result<void>(renamed.release_error()) : Result<void>();
    }, 500);
}

TEST_F(LocalFsTest, MoveTo)
{
    temp.write_file("a", "data");
    // The link leads nowhere, but its name is taken. A check that followed links would find
    // nothing there and let the move replace it.
    ASSERT_EQ(::symlink("nowhere", (temp / "broken").c_str()), 0);
    expect_error(run(fs->move_to(temp / "a", temp / "broken")), ErrorKind::AlreadyExists, temp / "broken");
    expect_error(run(fs->move_to(temp / "missing", temp / "b")), ErrorKind::NotFound, temp / "missing");
    ASSERT_OK(run(fs->move_to(temp / "a", temp / "b")));
    EXPECT_EQ(test::read_file(temp / "b"), "data");
    EXPECT_FALSE(exists(temp / "a"));
}

TEST_F(LocalFsTest, DeleteRemovesLinksNotWhatTheyLeadTo)
{
    temp.write_file("outside/keep", "kept");
    temp.write_file("tree/a/b/c.txt", "x");
    temp.write_file("tree/a/file", "y");
    temp.make_dir("tree/empty");
    ASSERT_EQ(::symlink("../outside", (temp / "tree/a/to-outside").c_str()), 0);
    // A FIFO in the tree has to be removed by name; opening it could wait for a partner that does
    // not come.
    ASSERT_EQ(::mkfifo((temp / "tree/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("outside", (temp / "link-to-folder").c_str()), 0);

    // Only the link may go. The check of "outside/keep" below would fail if the deletion had
    // followed it.
    ASSERT_OK(run(fs->remove(temp / "link-to-folder")));
    EXPECT_FALSE(exists(temp / "link-to-folder"));
    ASSERT_OK(run(fs->remove(temp / "tree")));
    EXPECT_FALSE(exists(temp / "tree"));
    EXPECT_EQ(test::read_file(temp / "outside/keep"), "kept");

    temp.write_file("single", "");
    ASSERT_OK(run(fs->remove(temp / "single")));
    EXPECT_FALSE(exists(temp / "single"));
    expect_error(run(fs->remove(temp / "single")), ErrorKind::NotFound, temp / "single");
}

TEST_F(LocalFsTest, DeleteFailureInsideNamesTheTopFolder)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root to hand the folder to another user";
    temp.write_file("tree/mine", "");
    temp.write_file("tree/inner/theirs", "");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    // The user may empty "tree" itself, but "inner" stays root's, so the deletion fails one level
    // down.
    ASSERT_EQ(::chown((temp / "tree").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((temp / "tree/mine").c_str(), 65534, 65534), 0);
    std::string tree = temp / "tree";
    int code = as_nobody([&] {
        auto removed = LocalFs::remove_blocking(tree);
        if (!removed.is_error())
            return 1;
        // The error names the folder the user asked to delete, although the obstacle was inside
        // it.
        return removed.error().kind() == ErrorKind::PermissionDenied && removed.error().path() == tree ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(exists(temp / "tree/inner/theirs"));
}

TEST_F(LocalFsTest, SetModified)
{
    temp.write_file("file", "");
    temp.write_file("readonly", "");
    ASSERT_EQ(::chmod((temp / "readonly").c_str(), 0444), 0);
    temp.make_dir("folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0644), 0);

    // 1500 milliseconds are split into 1 second and 500,000,000 nanoseconds, and the access time
    // gets the same value.
    ASSERT_OK(run(fs->set_modified(temp / "file", 1500)));
    auto modified = times_of(temp / "file", false);
    auto accessed = times_of(temp / "file", true);
    EXPECT_EQ(modified.tv_sec, 1);
    EXPECT_EQ(modified.tv_nsec, 500'000'000);
    EXPECT_EQ(accessed.tv_sec, 1);
    EXPECT_EQ(accessed.tv_nsec, 500'000'000);

    // A time before 1970 ends up at second 0. Plain rounding down would give second -1 for -5
    // milliseconds.
    ASSERT_OK(run(fs->set_modified(temp / "folder", -5)));
    EXPECT_EQ(times_of(temp / "folder", false).tv_sec, 0);
    // The file has no write permission, and changing its date must not depend on one.
    ASSERT_OK(run(fs->set_modified(temp / "readonly", 2000)));
    EXPECT_EQ(times_of(temp / "readonly", false).tv_sec, 2);
    // No reader on the FIFO: a plain open for writing would wait forever.
    ASSERT_OK(run(fs->set_modified(temp / "fifo", 3000)));
    EXPECT_EQ(times_of(temp / "fifo", false).tv_sec, 3);
    expect_error(run(fs->set_modified(temp / "missing", 0)), ErrorKind::NotFound, temp / "missing");
}

namespace {

// Both parameters are taken by value, so the coroutine holds its own copies while it is suspended.
boost::asio::awaitable<Result<std::string>> write_then_read(std::shared_ptr<Vfs> fs, std::string path)
{
    auto writer = co_await fs->write_file(path);
    if (writer.is_error())
        co_return writer.release_error();
    std::string text = "hello, ";
    std::string more = "world";
    // The spans only refer to the two strings, which live in the coroutine until the write is
    // done. Both pieces go out in one call.
    std::span<std::byte const> pieces[] = { std::as_bytes(std::span(text)), std::as_bytes(std::span(more)) };
    auto written = co_await writer.value()->write_vectored(pieces);
    if (written.is_error())
        co_return written.release_error();
    // The writer is finished before the file is opened again, so the read sees everything that was
    // written.
    auto shut = co_await writer.value()->shutdown();
    if (shut.is_error())
        co_return shut.release_error();

    auto reader = co_await fs->open_read(path);
    if (reader.is_error())
        co_return reader.release_error();
    std::string contents;
    // Smaller than the 12 bytes of "hello, world", so the loop needs at least three reads before
    // the zero that marks the end.
    std::byte buffer[4];
    for (;;) {
        auto count = co_await reader.value()->read(buffer);
        if (count.is_error())
            co_return count.release_error();
        if (count.value() == 0)
            break;
        // A read may fill only part of the buffer, so just the bytes it reported are added.
        contents.append(reinterpret_cast<char const*>(buffer), count.value());
    }
    co_return contents;
}

// Hands back the error of the opening or of the first read, whichever comes first. The folder test
// needs this, as a folder fails only on reading.
boost::asio::awaitable<Result<std::size_t>> read_once(std::shared_ptr<Vfs> fs, std::string path)
{
    auto reader = co_await fs->open_read(path);
    if (reader.is_error())
        co_return reader.release_error();
    std::byte buffer[16];
    co_return co_await reader.value()->read(buffer);
}

}

TEST_F(LocalFsTest, WriteFileThenReadIt)
{
    // At 17 bytes the old text is longer than the new 12, so its tail would show if the file were
    // not emptied.
    temp.write_file("old", "previous contents");
    auto round_trip = run(write_then_read(fs, temp / "old"));
    ASSERT_OK(round_trip);
    EXPECT_EQ(round_trip.value(), "hello, world");

    auto opened = run(fs->write_file(temp / "old"));
    ASSERT_OK(opened);
    EXPECT_EQ(test::read_file(temp / "old"), ""); // Emptied on open, before any write.

    temp.make_dir("folder");
    auto folder = run(read_once(fs, temp / "folder"));
    ASSERT_TRUE(folder.is_error()); // Opens; the first read fails.
    EXPECT_EQ(folder.error().path(), temp / "folder");
    expect_error(run(fs->open_read(temp / "missing")), ErrorKind::NotFound, temp / "missing");
}

TEST_F(LocalFsTest, WriteFileNeverFollowsALinkOrWaitsOnAFifo)
{
    temp.write_file("target", "untouched");
    ASSERT_EQ(::symlink("target", (temp / "link").c_str()), 0);
    // Following the link would have emptied "target", so its contents are checked afterwards. The
    // error names the link.
    auto through_link = run(fs->write_file(temp / "link"));
    ASSERT_TRUE(through_link.is_error());
    EXPECT_EQ(through_link.error().path(), temp / "link");
    EXPECT_EQ(test::read_file(temp / "target"), "untouched");

    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0644), 0);
    // Nobody reads from this FIFO, so an ordinary open for writing would hang the test instead of
    // failing.
    EXPECT_TRUE(run(fs->write_file(temp / "fifo")).is_error());
}

TEST_F(LocalFsTest, PathsWithNulAreRefusedBeforeAnyCall)
{
    // The explicit length keeps the NUL and what follows it. Passed on as a C string, this would
    // mean /tmp, and the operation would hit the wrong item.
    std::string bad("/tmp\0evil", 9);
    EXPECT_EQ(run(fs->stat(bad)).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->remove(bad)).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->move_to(bad, temp / "x")).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->set_modified(bad, 0)).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->open_read(bad)).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->write_file(bad)).error().kind(), ErrorKind::Io);
    EXPECT_EQ(run(fs->create_dir(bad, "x")).error().kind(), ErrorKind::Io);
}

TEST_F(LocalFsTest, LargeFolderKeepsTheFoldersOrderAndLeavesNothingOut)
{
    // Large enough for the metadata to be read on several threads.
    constexpr int count = 5'000;
    temp.make_dir("big");
    for (int index = 0; index < count; ++index) {
        auto path = temp / ("big/item-" + std::to_string(index));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::vector<std::string> yielded;
    DIR* dir = ::opendir((temp / "big").c_str());
    ASSERT_NE(dir, nullptr);
    // Reads the folder directly to learn the order in which the system yields the names, with "."
    // and ".." left out. That order is the expected one, not a sorted one.
    while (auto* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            yielded.push_back(name);
    }
    ::closedir(dir);

    auto listed = LocalFs::list_blocking(temp / "big");
    ASSERT_OK(listed);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(listed.value().size(), yielded.size());
    for (std::size_t index = 0; index < yielded.size(); ++index) {
        // ASSERT stops at the first difference; one shifted item would otherwise report thousands.
        ASSERT_EQ(listed.value()[index].name, yielded[index]);
        ASSERT_EQ(listed.value()[index].path, temp / ("big/" + yielded[index]));
        ASSERT_EQ(listed.value()[index].kind, EntryKind::File);
    }
}

TEST_F(LocalFsTest, LargeFolderLeavesOutAnItemRemovedWhileItIsRead)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the listing's seam is in debug builds only";
#else
    // Large enough for the metadata of the first names to be read while the rest are read.
    constexpr int count = 5'000;
    temp.make_dir("big");
    for (int index = 0; index < count; ++index)
        temp.write_file("big/item-" + std::to_string(index), "");
    // This first listing gives both the expected order and the name to remove.
    auto before = LocalFs::list_blocking(temp / "big");
    ASSERT_OK(before);
    ASSERT_EQ(before.value().size(), std::size_t { count });
    // The last name read is in the last batch, whose metadata is read only after the seam.
    auto gone = before.value().back().name;
    local_seams::after_names_read = [&](std::string const& folder) {
        EXPECT_EQ(::unlink((folder + "/" + gone).c_str()), 0);
    };
    auto after = LocalFs::list_blocking(temp / "big");
    // Cleared before the ASSERT, since the hook refers to `gone` and would outlive it if the test
    // ended early.
    local_seams::after_names_read = nullptr;
    ASSERT_OK(after);
    // Everything but the removed item must be equal, in the same order and with the same metadata:
    // 4,999 entries.
    auto expected = before.value();
    expected.pop_back();
    EXPECT_EQ(after.value(), expected);
#endif
}
