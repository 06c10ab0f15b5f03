/*
 * Runs transfers between the local disk and an SFTP server that serves the same machine, then
 * checks the outcome by reading the files straight from the disk. Tests plant a tree, pass one job
 * to a fixture helper that blocks until the transfer ends, and compare snapshots, reported errors
 * and created or replaced paths. Wrapped file systems make a chosen read or write fail, or raise
 * the stop flag in the middle of a file; a derived fixture freezes the server's processes while a
 * second thread runs the job. The question reporter and the stop flag live in the fixture and
 * carry over from run to run, so a test that loops over cancelled jobs must clear the flag first.
 */
#include "core/transfer/transfer.h"

#include "core/local/local_fs.h"
#include "core/remote/sftp/sftp_fs.h"
#include "core/remote/url.h"
#include "tests/core/ops/test_reporter.h"
#include "tests/core/remote/sftp/sftp_fixture.h"
#include "tests/core/remote/sftp/sftp_script.h"
#include "tests/core/transfer/doctored_fs.h"
#include "core/util/part_folders.h"
#include "core/util/part_name.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace korvel::transfer {
namespace {

namespace fs = std::filesystem;
using ops::ConflictPolicy;
using ops::JobKind;
using ops::Resolution;

// Reduces a location to the path the server knows it by; text that does not parse as a URL comes
// back as it went in. This lets one call handle an error's path whichever side the source was on.
std::string server_path(std::string const& location)
{
    // A parse error is an expected answer here and means that the caller passed something other
    // than a URL.
    auto url = remote::RemoteUrl::parse(location);
    return url.is_error() ? location : url.value().path;
}

// Every item under `path` with its bytes ("/" for a folder), so two snapshots are equal only when
// the item is byte for byte as it was.
std::map<std::string, std::string> snapshot(std::string const& path)
{
    // Keys are relative to `path`, so a copy under another name compares equal to its source: a
    // folder holding sub/x.txt gives ".", "sub" and "sub/x.txt". A missing item gives an empty
    // map, which differs from that of an existing one.
    std::map<std::string, std::string> items;
    // symlink_status looks at the link itself, so a `path` that is a link to a folder is not
    // walked as one.
    if (fs::is_directory(fs::symlink_status(path))) {
        items["."] = "/";
        // The iterator does not descend into linked folders by default, so a link cannot lead the
        // walk out of the tree.
        for (auto const& entry : fs::recursive_directory_iterator(path))
            items[fs::relative(entry.path(), path).string()] = entry.is_directory() ? "/" : test::read_file(entry.path());
    } else if (fs::exists(fs::symlink_status(path))) {
        items["."] = test::read_file(path);
    }
    return items;
}

std::vector<std::string> part_names_in(std::string const& folder)
{
    // Looks at the names directly in `folder` and not at those of its subfolders.
    std::vector<std::string> parts;
    for (auto const& entry : fs::directory_iterator(folder)) {
        // part_name_owner answers something true for a name that has the form of a part name, so
        // ordinary items in the folder are passed over.
        if (part_name_owner(entry.path().filename().string()))
            parts.push_back(entry.path().filename().string());
    }
    return parts;
}

// A server removes what a stopped transfer left only once it gets to it.
bool no_part_names_soon(std::string const& folder)
{
    // The deadline keeps a part that is never removed from hanging the test; the caller gets false
    // and reports the failure.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The folder is read before the clock is looked at, so one that is already empty gives true
    // however late the thread gets to run.
    while (!part_names_in(folder).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Holds what the transfers of one test share: a logged-in session, the local disk, the reporter
// that answers conflicts, and the stop flag. Since the server's files are this machine's files, a
// test can plant and inspect the server side through plain local paths.
class TransferSftpTest : public remote::sftp::test_support::SftpFixture {
protected:
    void SetUp() override
    {
        SftpFixture::SetUp();
        // A skip inside the base SetUp returns from that function alone, so this one has to stop
        // too, or it would open a session on a server that may not be there.
        if (IsSkipped())
            return;
        session = open();
        ASSERT_TRUE(session);
    }

    // These two give the same file its two locations: a plain path for the disk and for direct
    // checks, and the server's location for the session.
    std::string local(std::string const& relative) { return files() / relative; }
    std::string remote(std::string const& relative) { return at(files() / relative); }

    // Builds the job the way a caller of run_transfer must: it works out how the two sides relate,
    // then waits for the outcome. An Ask conflict takes its answer from the reporter, so a test
    // that expects one queues the answer beforehand.
    Result<ops::Outcome> run(std::shared_ptr<Vfs> from, std::shared_ptr<Vfs> to, JobKind kind, std::vector<std::string> sources,
        std::string destination, ConflictPolicy policy = ConflictPolicy::Ask)
    {
        // Same session means the very same object, so two logins to one server do not count, nor
        // does a wrapper set beside the session it wraps.
        Sides sides { from, to, from == to, false, { } };
        // A side that is not an Sftp casts to null, and the test of both pointers below then keeps
        // same_server false for transfers between disk and server.
        auto const* a = dynamic_cast<remote::sftp::Sftp const*>(from.get());
        auto const* b = dynamic_cast<remote::sftp::Sftp const*>(to.get());
        sides.same_server = sides.same_session || (a && b && a->host_name == b->host_name && a->port == b->port);
        // Hides that two sessions reach one machine. A single session used for both sides stays
        // marked as one server, since it cannot differ from itself.
        if (server_names_differ && !sides.same_session)
            sides.same_server = false;
        // Paths on the two sides can be compared as text only when both belong to one server, so
        // place_of is set in that case alone.
        if (sides.same_server)
            sides.place_of = server_path;
        ops::JobSpec spec { kind, std::move(sources), std::move(destination), policy };
        // The job keeps using the reporter and the stop flag while it runs; both are fixture
        // members and so outlive the wait here.
        return test::block_on(run_transfer(std::move(sides), reporter, std::move(spec), cancel));
    }

    // Tests that need other server options or limits put a new session here in place of the one
    // SetUp opened.
    std::shared_ptr<remote::sftp::Sftp> session;
    std::shared_ptr<LocalFs> disk = std::make_shared<LocalFs>();
    // Two sessions of this machine under names that do not tell they are one server (its own
    // name and 127.0.0.1, say).
    bool server_names_differ { false };
    // Answers are queued by the test before the run and questions pile up for it to inspect
    // afterwards. Nothing in the fixture clears either between runs.
    ops::testing::TestReporter reporter;
    // Stays true once a test has set it, so a later run in the same test would be stopped at once
    // unless the flag is cleared.
    std::atomic<bool> cancel { false };
};

// Two folders of one name merge without a question about the folder itself; just the file found on
// both sides raises one. What exists on one side alone ends up beside it untouched.
TEST_F(TransferSftpTest, ALocalFolderMergesIntoTheServerFolderOfItsName)
{
    files().write_file("up/docs/both.txt", "new");
    files().write_file("up/docs/sub/only-local.txt", "local");
    files().write_file("server/docs/both.txt", "old");
    files().write_file("server/docs/only-server.txt", "server");
    // A fixed time in the past, so the check on the copy can tell a time that was carried over
    // from the time of writing.
    struct utimbuf times { 1'500'000'000, 1'500'000'000 };
    ::utime(local("up/docs/both.txt").c_str(), &times);
    // One answer is enough, since docs/both.txt is the single file present on both sides.
    reporter.answers.push_back({ false, Resolution::Replace });

    auto result = run(disk, session, JobKind::Copy, { local("up/docs") }, remote("server"));
    ASSERT_OK(result);
    ASSERT_EQ(reporter.questions.size(), 1u);
    // The question carries the location of the item in the way, on the server, and not that of the
    // local source.
    EXPECT_EQ(reporter.questions[0].second.path, remote("server/docs/both.txt"));
    EXPECT_EQ(test::read_file(local("server/docs/both.txt")), "new");
    EXPECT_EQ(test::read_file(local("server/docs/sub/only-local.txt")), "local");
    EXPECT_EQ(test::read_file(local("server/docs/only-server.txt")), "server");
    struct stat st { };
    ::stat(local("server/docs/both.txt").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1'500'000'000);
    // The merged folder is reported as created once, as the top item, though it was there before;
    // the files inside it are not listed.
    EXPECT_EQ(result.value().created, std::vector<std::string> { remote("server/docs") });
}

// Small files of a folder are copied side by side: each must still get its own bytes and time, and
// one that fails must fail alone and leave no part behind.
TEST_F(TransferSftpTest, AFolderOfManySmallFilesArrivesWholeBothWaysAndOneFailureStaysItsOwn)
{
    // Both size and letter vary, so bytes that land in the wrong file show up. f0 and f26 share
    // the letter 'a' but have 100 and 100 + 26 * 37 = 1062 bytes.
    for (int index = 0; index < 40; ++index)
        files().write_file("tree/f" + std::to_string(index) + ".txt", std::string(100 + index * 37, static_cast<char>('a' + index % 26)));
    // One far larger file lies among the small ones, so the folder mixes both sizes in a single
    // job.
    files().write_file("tree/large.bin", std::string(600 * 1024, 'L'));
    struct utimbuf times { 1'500'000'000, 1'500'000'000 };
    ::utime(local("tree/f17.txt").c_str(), &times);
    auto expected = snapshot(local("tree"));

    struct Row {
        bool up;
        std::string into;
    };
    for (auto const& row : { Row { true, "up" }, Row { false, "down" } }) {
        SCOPED_TRACE(row.into);
        files().make_dir(row.into);
        // A new wrapper for each direction starts its count of reads afresh, so the failure
        // planted below happens once per row.
        auto source = std::make_shared<DoctoredFs>(row.up ? std::shared_ptr<Vfs>(disk) : std::shared_ptr<Vfs>(session));
        auto destination = row.up ? std::shared_ptr<Vfs>(session) : std::shared_ptr<Vfs>(disk);
        // Which file this read belongs to is not fixed when files go side by side, so the test
        // learns the name from the reported error.
        source->reads.fail_at = 9;
        auto from = row.up ? local("tree") : remote("tree");
        auto result = run(source, destination, JobKind::Copy, { from }, row.up ? remote(row.into) : local(row.into));
        ASSERT_OK(result);
        ASSERT_EQ(result.value().errors.size(), 1u);
        // Going up the error holds a disk path and going down a server location; server_path
        // brings both to a path whose last part is the file's name. The tree is flat, so that name
        // is also its key in the snapshot.
        auto failed = fs::path(server_path(result.value().errors[0].path)).filename().string();
        auto copied = snapshot(local(row.into + "/tree"));
        EXPECT_FALSE(copied.contains(failed));
        // Comparing with the whole tree minus the failed file proves both that the others arrived
        // intact and that nothing extra was left.
        auto rest = expected;
        rest.erase(failed);
        EXPECT_EQ(copied, rest);
        EXPECT_TRUE(part_names_in(local(row.into + "/tree")).empty());
        // If f17.txt happens to be the file that failed, there is no copy whose time could be
        // looked at.
        if (failed != "f17.txt") {
            struct stat st { };
            ::stat(local(row.into + "/tree/f17.txt").c_str(), &st);
            EXPECT_EQ(st.st_mtime, 1'500'000'000);
        }
    }
}

// Copying a folder into its own subfolder is refused, copying a file into the folder it is already
// in makes a numbered copy, and moving it there changes nothing.
TEST_F(TransferSftpTest, WithinOneServerFoldersNeverGoIntoThemselvesAndOwnFoldersNumber)
{
    files().write_file("tree/sub/x.txt", "x");
    files().write_file("tree/y.txt", "y");
    auto into = run(session, session, JobKind::Copy, { remote("tree") }, remote("tree/sub"));
    // The refusal is an error of that one item; the job itself still ends with an outcome.
    ASSERT_OK(into);
    ASSERT_EQ(into.value().errors.size(), 1u);
    EXPECT_EQ(into.value().errors[0].message, "Cannot copy \u201C" + remote("tree") + "\u201D into itself");

    // From the server to the local disk no such check is made.
    auto down = run(session, disk, JobKind::Copy, { remote("tree/y.txt") }, local("tree/sub"));
    ASSERT_OK(down);
    EXPECT_EQ(test::read_file(local("tree/sub/y.txt")), "y");

    auto copied = run(session, session, JobKind::Copy, { remote("tree/y.txt") }, remote("tree"));
    ASSERT_OK(copied);
    // The number goes before the extension: y.txt is taken by the source itself, so the copy
    // becomes "y 2.txt".
    EXPECT_EQ(copied.value().created, std::vector<std::string> { remote("tree/y 2.txt") });
    EXPECT_EQ(test::read_file(local("tree/y 2.txt")), "y");
    auto moved = run(session, session, JobKind::Move, { remote("tree/y.txt") }, remote("tree"));
    ASSERT_OK(moved);
    // An item that is already in place is no conflict for a move, so nothing is created and no
    // numbered name is used.
    EXPECT_TRUE(moved.value().created.empty());
    EXPECT_EQ(test::read_file(local("tree/y.txt")), "y");
}

// Shows the two ways a move is done: a rename when both ends are one session, and a copy followed
// by removing the source when they are not. In the second case one item that failed to copy keeps
// the source folder.
TEST_F(TransferSftpTest, MovesWithinOneServerRenameAndMovesAcrossDeleteOnlyCleanSources)
{
    files().write_file("a/big/inner.txt", "inner");
    files().make_dir("b");
    auto renamed = run(session, session, JobKind::Move, { remote("a/big") }, remote("b"));
    ASSERT_OK(renamed);
    EXPECT_FALSE(fs::exists(local("a/big")));
    EXPECT_EQ(test::read_file(local("b/big/inner.txt")), "inner");
    // The folder and the file in it are counted, 1 + 1 = 2, although a rename does not visit the
    // file.
    EXPECT_EQ(renamed.value().done_items, 2u);

    // Down to the disk: a dangling link on the server cannot come along, so its folder stays.
    files().write_file("c/keep/fine.txt", "fine");
    // The link's target does not exist, so there is neither a file nor a folder behind it to copy.
    ASSERT_EQ(::symlink("nowhere", local("c/keep/dangling").c_str()), 0);
    files().make_dir("local");
    auto down = run(session, disk, JobKind::Move, { remote("c/keep") }, local("local"));
    ASSERT_OK(down);
    ASSERT_EQ(down.value().errors.size(), 1u);
    EXPECT_EQ(down.value().errors[0].message, "\u201Cdangling\u201D is not a file or folder, so it can\u2019t be copied here");
    EXPECT_EQ(test::read_file(local("local/keep/fine.txt")), "fine");
    // fine.txt was copied and yet remains at the source too: with an error inside the folder,
    // nothing of it is removed, not even the parts that arrived.
    EXPECT_EQ(test::read_file(local("c/keep/fine.txt")), "fine");

    // Up from the disk, with nothing wrong, the local source goes.
    files().write_file("local/up.txt", "up");
    // Takes the other direction into folder "b", which already holds "big" from the first move.
    ASSERT_OK(run(disk, session, JobKind::Move, { local("local/up.txt") }, remote("b")));
    EXPECT_FALSE(fs::exists(local("local/up.txt")));
    EXPECT_EQ(test::read_file(local("b/up.txt")), "up");
}

// Names that are not UTF-8 are shown with U+FFFD; a job given such locations finds the items and
// keeps their names' bytes, down to the names inside the folders it copies.
TEST_F(TransferSftpTest, NamesThatAreNotUtf8KeepTheirBytesInEveryDirection)
{
    // The UTF-8 bytes of U+FFFD, the mark a location shows in place of a byte it cannot decode.
    // The tests build locations from it while the files on the disk have the raw byte.
    std::string const shown = "\xEF\xBF\xBD";
    files().write_file("srv/tree\xFE/bad\xFF.txt", "down");
    // Two names that show alike are still two items, each copied as itself.
    files().write_file("srv/tree\xFE/a\xFA", "fa");
    files().write_file("srv/tree\xFE/a\xFB", "fb");
    files().make_dir("down");
    auto copied = run(session, disk, JobKind::Copy, { remote("srv/tree" + shown) }, local("down"));
    ASSERT_OK(copied);
    // The message after << is built only if the check fails, so front() is not called on an empty
    // list when all went well.
    EXPECT_TRUE(copied.value().errors.empty()) << copied.value().errors.front().message;
    // Snapshot keys are the raw names, so this compares the names' bytes as well as the contents,
    // and the two names that show alike must both be there.
    EXPECT_EQ(snapshot(local("down/tree\xFE")), snapshot(local("srv/tree\xFE")));
    // One folder and three files: bad\xFF.txt, a\xFA and a\xFB.
    EXPECT_EQ(copied.value().done_items, 4u);

    // Up, from the real path a local location arrives as, into a server folder shown so.
    files().write_file("up/bad\xFD/x\xFC", "up");
    // Within srv this is the one name that shows as "dst" and the mark, so the shown location
    // leads to a single folder.
    files().make_dir("srv/dst\xFB");
    auto uploaded = run(disk, session, JobKind::Copy, { local("up/bad\xFD") }, remote("srv/dst" + shown));
    ASSERT_OK(uploaded);
    EXPECT_TRUE(uploaded.value().errors.empty()) << uploaded.value().errors.front().message;
    EXPECT_EQ(test::read_file(local("srv/dst\xFB/bad\xFD/x\xFC")), "up");

    // Within the server, a move is one rename to the same bytes.
    files().write_file("srv/m\xF9.txt", "moved");
    auto moved = run(session, session, JobKind::Move, { remote("srv/m" + shown + ".txt") }, remote("srv/dst" + shown));
    ASSERT_OK(moved);
    EXPECT_TRUE(moved.value().errors.empty()) << moved.value().errors.front().message;
    EXPECT_EQ(test::read_file(local("srv/dst\xFB/m\xF9.txt")), "moved");
    EXPECT_FALSE(fs::exists(local("srv/m\xF9.txt")));
}

// A stop ends the whole job with a Cancelled error, unlike a failing file, which is listed in an
// outcome. The source stays as it was.
TEST_F(TransferSftpTest, ACancelDuringALargeFileDeletesThePartialTargetEitherWay)
{
    files().write_file("big.bin", std::string(4 * 1024 * 1024, 'z'));
    files().make_dir("down");
    files().make_dir("up");
    struct Row {
        std::shared_ptr<Vfs> from;
        std::shared_ptr<Vfs> to;
        std::string source;
        std::string destination;
        // The plain path where the finished file would appear, so both directions are checked on
        // the disk.
        std::string partial;
    };
    std::vector<Row> rows = {
        { session, disk, remote("big.bin"), local("down"), local("down/big.bin") },
        { disk, session, local("big.bin"), remote("up"), local("up/big.bin") },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.source);
        // The row before left the flag set, and the next transfer would end before it read
        // anything.
        cancel = false;
        // The stop comes after the first chunk, so part of the file is already there.
        auto source = std::make_shared<DoctoredFs>(row.from);
        // Runs in the course of the transfer after a read, so the flag turns true while the job is
        // under way and not before it starts.
        source->after_read = [this] { cancel = true; };
        auto result = run(source, row.to, JobKind::Copy, { row.source }, row.destination);
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
        EXPECT_FALSE(fs::exists(row.partial));
    }
    EXPECT_EQ(fs::file_size(local("big.bin")), 4u * 1024 * 1024);
}

// Copying x/x into the fixture's top folder gives the target name "x", which is the folder holding
// the source. Replacing it would delete the source before or after it was copied, so the job must
// refuse.
TEST_F(TransferSftpTest, ReplaceNeverDeletesAFolderThatHoldsTheSourceWhicheverSideItIsSeenFrom)
{
    files().write_file("x/x", "precious");
    // A second login to the same server: a different object, though its host and port match, so
    // run() marks the sides as one server but not as one session.
    auto second = connect();
    ASSERT_TRUE(second);
    struct Row {
        std::shared_ptr<Vfs> from;
        std::shared_ptr<Vfs> to;
        std::string source;
        std::string destination;
    };
    // From the disk to the server and back, nothing in the locations' texts shows the folder.
    for (auto const& row : { Row { session, session, remote("x/x"), at(files().path()) },
             Row { session, second, remote("x/x"), at(files().path()) },
             Row { disk, session, local("x/x"), at(files().path()) },
             Row { session, disk, remote("x/x"), files().path() } }) {
        // The Replace policy answers the conflict without a question, so the refusal has to come
        // from the transfer's own check.
        auto result = run(row.from, row.to, JobKind::Copy, { row.source }, row.destination, ConflictPolicy::Replace);
        ASSERT_OK(result);
        ASSERT_EQ(result.value().errors.size(), 1u);
        EXPECT_NE(result.value().errors[0].message.find("can\u2019t be replaced because it holds"), std::string::npos);
        EXPECT_EQ(test::read_file(local("x/x")), "precious");
    }
}

// The server is this machine: the local disk's items are its items too, under a second location.
// Moving or copying one onto itself through it, whichever side it starts from, loses nothing: a
// move finds it already in place, a copy takes a numbered name.
TEST_F(TransferSftpTest, AnItemMovedOrCopiedOntoItselfThroughTheServerStaysWhole)
{
    auto second = connect();
    ASSERT_TRUE(second);
    // Without this the pair of two sessions would be recognised by host and port; now the transfer
    // has to find out by other means that both lead to the same items.
    server_names_differ = true;
    enum class Side { Disk, Server, Second };
    // The return type is spelled out because the three pointers have different types and must all
    // become a Vfs.
    auto vfs = [&](Side side) -> std::shared_ptr<Vfs> {
        return side == Side::Disk ? std::shared_ptr<Vfs>(disk) : side == Side::Server ? std::shared_ptr<Vfs>(session) : second;
    };
    // Both sessions use the same server location; just the disk has a spelling of its own.
    auto at_side = [&](Side side, std::string const& relative) { return side == Side::Disk ? local(relative) : remote(relative); };
    struct Row {
        Side from;
        Side to;
    };
    int number = 0;
    for (auto row : { Row { Side::Disk, Side::Server }, Row { Side::Server, Side::Disk }, Row { Side::Server, Side::Second } })
        for (bool folder : { false, true })
            for (auto kind : { JobKind::Move, JobKind::Copy }) {
                auto place = "self" + std::to_string(++number);
                SCOPED_TRACE(place + (folder ? " folder " : " file ") + (kind == JobKind::Move ? "move" : "copy"));
                auto name = folder ? std::string("docs") : std::string("a.txt");
                if (folder) {
                    files().write_file(place + "/docs/x.txt", "x");
                    files().write_file(place + "/docs/sub/y.txt", "y");
                } else {
                    files().write_file(place + "/a.txt", "precious");
                }
                auto before = snapshot(local(place + "/" + name));

                // The destination is the folder the item already lies in, so the target name is
                // the item itself. The Replace policy makes this the harshest case: a plain
                // replacement would remove the source.
                auto result = run(vfs(row.from), vfs(row.to), kind, { at_side(row.from, place + "/" + name) },
                    at_side(row.to, place), ConflictPolicy::Replace);
                ASSERT_OK(result);
                EXPECT_TRUE(result.value().errors.empty()) << result.value().errors.front().message;
                EXPECT_EQ(snapshot(local(place + "/" + name)), before);
                // Any name the transfer put there for a time, to see whether both sides share the
                // folder, must be gone again.
                EXPECT_TRUE(part_names_in(local(place)).empty());
                // Although the policy is Replace, the item in the way was the source, so neither
                // list may claim that something was replaced.
                EXPECT_TRUE(result.value().replaced.empty());
                EXPECT_TRUE(result.value().replaced_removed.empty());
                if (kind == JobKind::Move) {
                    EXPECT_TRUE(result.value().created.empty());
                    // For the folder these are docs, x.txt, sub and y.txt, so 4; a move that found
                    // its item in place still counts it as done.
                    EXPECT_EQ(result.value().done_items, folder ? 4u : 1u);
                    continue;
                }
                auto numbered = folder ? std::string("docs 2") : std::string("a 2.txt");
                EXPECT_EQ(result.value().created, std::vector<std::string> { at_side(row.to, place + "/" + numbered) });
                // Keys are relative to the item, so "docs 2" can be compared directly with what
                // "docs" held.
                EXPECT_EQ(snapshot(local(place + "/" + numbered)), before);
            }
}

// A link on either side can make a folder met in a merge the very folder it merges from. A move
// refuses that folder and goes on with the rest; a copy that replaces each of its items with
// itself loses nothing either.
TEST_F(TransferSftpTest, AMergeThatMeetsItsOwnFolderThroughALinkLosesNothing)
{
    struct Row {
        bool up;
        JobKind kind;
        std::string from; // The source folder, which holds "own" and "other.txt".
        std::string into;
    };
    std::vector<Row> rows;
    // The row's number is the size of the list before it is added, so the four rows use case0 to
    // case3 and do not share files.
    for (bool up : { true, false })
        for (auto kind : { JobKind::Move, JobKind::Copy })
            rows.push_back({ up, kind, "case" + std::to_string(rows.size()) + "/top", "case" + std::to_string(rows.size()) + "/dst" });
    for (auto const& row : rows) {
        bool move = row.kind == JobKind::Move;
        SCOPED_TRACE(row.from + (row.up ? " up" : " down") + (move ? " move" : " copy"));
        // Going up, the destination reaches the real "own" folder through a link; going down, the
        // source does.
        auto real_own = row.up ? row.from + "/own" : row.into + "/top/own";
        auto linked_own = row.up ? row.into + "/top/own" : row.from + "/own";
        files().write_file(real_own + "/f.txt", "f");
        files().write_file(real_own + "/deep/g.txt", "g");
        files().write_file(row.from + "/other.txt", "other");
        // Going up, this creates the folder the link is about to be put in. It also makes the
        // destination already hold a "top", so the job merges instead of creating it.
        files().make_dir(row.into + "/top");
        ASSERT_EQ(::symlink(local(real_own).c_str(), local(linked_own).c_str()), 0);
        auto own_before = snapshot(local(real_own));

        auto source = row.up ? local(row.from) : remote(row.from);
        auto result = row.up ? run(disk, session, row.kind, { source }, remote(row.into), ConflictPolicy::Replace)
                             : run(session, disk, row.kind, { source }, local(row.into), ConflictPolicy::Replace);
        ASSERT_OK(result);
        EXPECT_EQ(snapshot(local(real_own)), own_before);
        EXPECT_EQ(test::read_file(local(row.into + "/top/other.txt")), "other");
        // The sibling shows that the refusal of "own" did not end the job: a move has taken
        // other.txt away from the source, a copy has left it.
        EXPECT_EQ(fs::exists(local(row.from + "/other.txt")), !move);
        // The link must still be a link; had it been replaced by a folder, the contents alone
        // might look right.
        EXPECT_TRUE(fs::is_symlink(local(linked_own)));
        EXPECT_TRUE(part_names_in(local(real_own)).empty());
        if (!move) {
            EXPECT_TRUE(result.value().errors.empty()) << result.value().errors.front().message;
            continue;
        }
        ASSERT_EQ(result.value().errors.size(), 1u);
        // The error names the item by the location it has on the source side, whichever side the
        // link is on.
        auto own = source + "/own";
        EXPECT_EQ(result.value().errors[0].path, own);
        EXPECT_EQ(result.value().errors[0].message, "Cannot move \u201C" + own + "\u201D into itself");
    }
}

// What changes while it is moved is no longer the item that was copied: it stays where it was,
// beside the copy, with an error that says so.
TEST_F(TransferSftpTest, AMoveKeepsASourceThatChangedAfterItWasRead)
{
    struct Row {
        bool up;
        bool folder;
    };
    // Numbers the rows from changed1 to changed4, one folder each, so what an earlier row kept or
    // copied cannot meet a later one.
    int number = 0;
    for (auto row : { Row { true, false }, Row { false, false }, Row { true, true }, Row { false, true } }) {
        auto place = "changed" + std::to_string(++number);
        SCOPED_TRACE(place + (row.up ? " up" : " down") + (row.folder ? " folder" : " file"));
        if (row.folder)
            files().write_file(place + "/src/item/x.txt", "x");
        else
            files().write_file(place + "/src/item", "first");
        files().make_dir(place + "/dst");
        auto item = local(place + "/src/item");

        auto source = std::make_shared<DoctoredFs>(row.up ? std::shared_ptr<Vfs>(disk) : std::shared_ptr<Vfs>(session));
        bool changed = false;
        source->after_read = [&] {
            // Lets the first read make the change and turns later calls into nothing; it also
            // records that the hook ran, which the test asserts before it judges the result.
            if (std::exchange(changed, true))
                return;
            if (!row.folder) {
                // Appending after the first read changes the size of a file whose copy is already
                // under way.
                std::ofstream(item, std::ios::app) << " and second";
                return;
            }
            // A file that appears in the folder, seen as a change of the folder as the side that
            // reads it tells time: in nanoseconds on the disk, in whole seconds on the server.
            struct stat was { };
            ::stat(item.c_str(), &was);
            // Compares the folder's present time with the one taken before, at the precision of
            // the side that reads it. Going down, the change therefore shows once the clock has
            // reached another whole second.
            auto seen = [&] {
                struct stat now { };
                ::stat(item.c_str(), &now);
                return row.up ? now.st_ctim.tv_nsec != was.st_ctim.tv_nsec || now.st_ctim.tv_sec != was.st_ctim.tv_sec
                              : now.st_mtim.tv_sec != was.st_mtim.tv_sec;
            };
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Removing and writing the file again gives the folder a new time on each pass. A pass
            // ends with the file written, so late.txt exists when the loop is left, by success or
            // by the deadline.
            do {
                fs::remove(item + "/late.txt");
                std::ofstream(item + "/late.txt") << "late";
                if (!seen())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } while (!seen() && std::chrono::steady_clock::now() < deadline);
        };
        auto from = row.up ? local(place + "/src/item") : remote(place + "/src/item");
        auto result = row.up ? run(source, session, JobKind::Move, { from }, remote(place + "/dst"))
                             : run(source, disk, JobKind::Move, { from }, local(place + "/dst"));
        ASSERT_OK(result);
        ASSERT_TRUE(changed);
        ASSERT_EQ(result.value().errors.size(), 1u);
        EXPECT_EQ(result.value().errors[0].path, from);
        // Going down, the message shows the item's plain path on the server while the error's path
        // keeps the full location; going up, the two are the same text.
        EXPECT_EQ(result.value().errors[0].message,
            "\u201C" + (row.up ? from : local(place + "/src/item")) + "\u201D changed while it was being moved, so it was copied and kept");
        if (row.folder) {
            EXPECT_EQ(test::read_file(item + "/late.txt"), "late");
            EXPECT_EQ(test::read_file(item + "/x.txt"), "x");
            // The copy that was made is kept beside the source, so the user ends with both and not
            // with neither.
            EXPECT_EQ(test::read_file(local(place + "/dst/item/x.txt")), "x");
        } else {
            EXPECT_EQ(test::read_file(item), "first and second");
            // The copy may or may not hold what came after the first read.
            EXPECT_TRUE(test::read_file(local(place + "/dst/item")).starts_with("first"));
        }
    }
}

// The new item is named first and the old one second: FolderOverFile puts a new folder where an
// old file stands.
enum class Shape { FileOverFile, FolderOverFile, FileOverFolder };
// Stop raises the flag after a read, FailedRead breaks the source side and FailedWrite the
// destination side. None is the plain run that must succeed.
enum class Fault { None, Stop, FailedRead, FailedWrite };

// Tries 2 directions * 3 shapes * 4 faults = 24 cases. The old item must remain byte for byte in
// any faulty one and give way to the complete new item in the others.
TEST_F(TransferSftpTest, ReplaceLeavesTheOldItemWholeUntilTheNewOneIsAndReportsWhereItWent)
{
    std::string const big(3 * 1024 * 1024, 'n');
    struct Row {
        bool up;
        Shape shape;
        Fault fault;
    };
    std::vector<Row> rows;
    for (bool up : { false, true })
        for (auto shape : { Shape::FileOverFile, Shape::FolderOverFile, Shape::FileOverFolder })
            for (auto fault : { Fault::None, Fault::Stop, Fault::FailedRead, Fault::FailedWrite })
                rows.push_back({ up, shape, fault });
    int number = 0;
    for (auto const& row : rows) {
        auto folder = "case" + std::to_string(++number);
        SCOPED_TRACE(folder + (row.up ? " up" : " down") + " shape " + std::to_string(int(row.shape)) + " fault "
            + std::to_string(int(row.fault)));
        // In the two other shapes the new item is a single file; the shape of the old item is
        // chosen separately below.
        bool new_folder = row.shape == Shape::FolderOverFile;
        if (new_folder) {
            files().write_file(folder + "/src/item/a.bin", big);
            files().write_file(folder + "/src/item/b.txt", "b");
        } else {
            files().write_file(folder + "/src/item", big);
        }
        if (row.shape == Shape::FileOverFolder)
            files().write_file(folder + "/dst/item/keep.txt", "old folder");
        else
            files().write_file(folder + "/dst/item", "old file");
        // Taken before the run, since afterwards one of the two items may have moved or gone.
        auto old_item = snapshot(local(folder + "/dst/item"));
        auto new_item = snapshot(local(folder + "/src/item"));

        auto source = std::make_shared<DoctoredFs>(row.up ? std::shared_ptr<Vfs>(disk) : std::shared_ptr<Vfs>(session));
        // Both sides are wrapped, because a failing write has to be planted at the destination and
        // a failing read or the stop at the source.
        auto destination = std::make_shared<DoctoredFs>(row.up ? std::shared_ptr<Vfs>(session) : std::shared_ptr<Vfs>(disk));
        cancel = false;
        if (row.fault == Fault::Stop)
            source->after_read = [this] { cancel = true; };
        if (row.fault == Fault::FailedRead)
            source->reads.fail_at = 2;
        if (row.fault == Fault::FailedWrite)
            destination->writes.fail_at = 2;
        // Gives a location on the destination's side; `from` below is built for the opposite one.
        auto side = [&](std::string const& relative) { return row.up ? remote(relative) : local(relative); };
        auto from = row.up ? local(folder + "/src/item") : remote(folder + "/src/item");
        auto result = run(source, destination, JobKind::Copy, { from }, side(folder + "/dst"), ConflictPolicy::Replace);

        // Checked with patience because the server may remove a part some time after the job has
        // answered.
        EXPECT_TRUE(no_part_names_soon(local(folder + "/dst")));
        if (row.fault == Fault::None) {
            ASSERT_OK(result);
            EXPECT_TRUE(result.value().errors.empty());
            EXPECT_EQ(snapshot(local(folder + "/dst/item")), new_item);
            auto target = side(folder + "/dst/item");
            if (row.up) {
                // On the server the old item is deleted for good, so it is listed as removed and
                // there is nothing to bring back.
                EXPECT_EQ(result.value().replaced_removed, std::vector<std::string> { target });
                EXPECT_TRUE(result.value().replaced.empty());
            } else {
                // The old item went to the Trash, whole, under the record of where it was.
                ASSERT_EQ(result.value().replaced.size(), 1u);
                EXPECT_EQ(result.value().replaced[0].original, target);
                // The token is used here as a path: the old item must be found there complete,
                // folder contents included.
                EXPECT_EQ(snapshot(result.value().replaced[0].token), old_item);
                EXPECT_TRUE(result.value().replaced_removed.empty());
            }
            continue;
        }
        if (row.fault == Fault::Stop) {
            ASSERT_TRUE(result.is_error());
            EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
        } else {
            ASSERT_OK(result);
            // One failed file inside a new folder is enough to keep the whole folder from taking
            // the old item's place, and it is reported once.
            EXPECT_EQ(result.value().errors.size(), 1u);
            EXPECT_TRUE(result.value().replaced.empty());
            EXPECT_TRUE(result.value().replaced_removed.empty());
        }
        // Holds for a stop as well as for a failed read or write: the old item was not touched
        // before the new one was complete.
        EXPECT_EQ(snapshot(local(folder + "/dst/item")), old_item);
    }
}

// When source and target are in one session, a move onto an existing file leaves no part names,
// and the old file is still reported as removed.
TEST_F(TransferSftpTest, AMoveWithinOneSessionReplacesInOneRename)
{
    files().write_file("from/a.txt", "new");
    files().write_file("to/a.txt", "old");
    auto moved = run(session, session, JobKind::Move, { remote("from/a.txt") }, remote("to"), ConflictPolicy::Replace);
    ASSERT_OK(moved);
    EXPECT_EQ(test::read_file(local("to/a.txt")), "new");
    EXPECT_FALSE(fs::exists(local("from/a.txt")));
    EXPECT_EQ(moved.value().replaced_removed, std::vector<std::string> { remote("to/a.txt") });
    EXPECT_TRUE(part_names_in(local("to")).empty());
}

// A server whose connection processes are stopped, as when a network drops without a reset.
class SilentServerTest : public TransferSftpTest {
protected:
    void TearDown() override
    {
        // A failed assertion can end a test while the server is frozen, so it is set going again
        // before the base class tears it down. A skipped test may have no server to wake.
        if (!IsSkipped())
            freeze(false);
        TransferSftpTest::TearDown();
    }

    // What goes silent: by default the whole of every connection.
    std::function<void(bool)> freeze = [this](bool frozen) { sshd().freeze_sessions(frozen); };

    // Runs the transfer on a thread of its own; the server goes silent once the first bytes are
    // through, and `on_silent` runs on this thread once no progress has come for a while.
    Result<ops::Outcome> run_until_silent(std::shared_ptr<Vfs> from, std::shared_ptr<Vfs> to, std::string source,
        std::string destination, std::function<void()> on_silent)
    {
        // Atomic, like the byte count beside it, because the transfer runs on another thread and
        // its reports may arrive while this one is looking.
        std::atomic<bool> frozen { false };
        std::atomic<std::uint64_t> last_bytes { 0 };
        reporter.on_progress = [&](ops::Progress const& progress) {
            last_bytes = progress.done_bytes;
            // The exchange answers false once, so the server is frozen a single time, after bytes
            // have flowed and the transfer is truly under way.
            if (progress.done_bytes > 0 && !frozen.exchange(true))
                freeze(true);
        };
        // launch::async forces a real thread; a deferred call would not start before get() and the
        // loop below would not see it run.
        auto running = std::async(std::launch::async, [&] {
            return run(from, to, JobKind::Copy, { source }, destination);
        });
        // Reports come every 80 ms while bytes flow; none for 300 ms means the transfer waits.
        auto seen = last_bytes.load();
        auto quiet_since = std::chrono::steady_clock::now();
        while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            // Until the server is frozen, or while bytes still arrive, the quiet time starts over.
            // Data already on its way at the freeze therefore does not count as silence.
            if (last_bytes != seen || !frozen) {
                seen = last_bytes;
                quiet_since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(300)) {
                break;
            }
        }
        // Called also when the transfer ended by itself during the loop, as it does when its
        // request limit is what ends it.
        on_silent();
        // Far less than the minute a request waits for its answer: the transfer did not wait it out.
        bool ended = running.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        // Comes before get(), which waits without a limit: a transfer that is still stuck could
        // otherwise block the test for as long as the server stays frozen.
        freeze(false);
        EXPECT_TRUE(ended) << "the transfer went on waiting on the silent server";
        auto result = running.get();
        // The callback refers to locals of this function, so it must not stay in the reporter once
        // they are gone.
        reporter.on_progress = nullptr;
        return result;
    }

    // Down from the server or up to it, each into a folder of its own.
    struct Direction {
        bool up;
        std::string folder;
    };

    // Writes the 32 MiB file and the two empty folders it goes to; answers both directions.
    std::vector<Direction> big_file_both_ways()
    {
        files().write_file("big.bin", std::string(32 * 1024 * 1024, 'q'));
        files().make_dir("down");
        files().make_dir("up");
        return { { false, "down" }, { true, "up" } };
    }

    // run_until_silent of the big file in `way`, over `server`.
    Result<ops::Outcome> send_until_silent(Direction const& way, std::shared_ptr<Vfs> server, std::function<void()> on_silent)
    {
        if (way.up)
            return run_until_silent(disk, server, local("big.bin"), remote("up"), std::move(on_silent));
        return run_until_silent(server, disk, remote("big.bin"), local("down"), std::move(on_silent));
    }
};

TEST_F(SilentServerTest, AStopTakesEffectAtOnceAndRemovesThePartialFile)
{
    // Both directions use the fixture's session, the second one after the first was stopped and
    // the server woken.
    for (auto const& row : big_file_both_ways()) {
        SCOPED_TRACE(row.folder);
        cancel = false;
        // The flag is set from the test's thread while the transfer waits for an answer that does
        // not come, so the stop has to interrupt the wait itself.
        auto result = send_until_silent(row, session, [this] { cancel = true; });
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().is(ErrorKind::Cancelled)) << result.error().message();
        EXPECT_TRUE(no_part_names_soon(local(row.folder)));
        EXPECT_FALSE(fs::exists(local(row.folder + "/big.bin")));
    }
}

TEST_F(SilentServerTest, ATransferFailsOnceTheServerStopsAnsweringAndBrowsingDoesNotHang)
{
    remote::sftp::ConnectLimits limits;
    // One second for an answer, well inside the 15 seconds run_until_silent allows, so the
    // transfer can give up by itself in time.
    limits.request_timeout = std::chrono::milliseconds(1000);
    auto impatient = connect(limits);
    ASSERT_TRUE(impatient);
    for (auto const& row : big_file_both_ways()) {
        SCOPED_TRACE(row.folder);
        // Empty until the listing has returned, so the check below tells a listing that failed
        // from one that did not run.
        std::optional<Result<std::vector<Entry>>> browsed;
        // Lists a folder over the very session whose transfer is stuck, while the server is
        // silent, and blocks until it is answered or times out.
        auto browse = [&] { browsed = test::block_on(impatient->list(remote(""))); };
        auto result = send_until_silent(row, impatient, browse);
        // Silence counts as a failure of the one file, so there is an outcome with an error in it,
        // where a stop gives no outcome at all.
        ASSERT_OK(result);
        ASSERT_EQ(result.value().errors.size(), 1u);
        EXPECT_EQ(result.value().errors[0].message, "The server stopped answering.");
        ASSERT_TRUE(browsed && browsed->is_error());
        EXPECT_EQ(browsed->error().message(), "The server stopped answering.");
        EXPECT_TRUE(no_part_names_soon(local(row.folder)));
        EXPECT_FALSE(fs::exists(local(row.folder + "/big.bin")));
    }
}

// The processes named `name` that this test process started, however far down.
std::vector<pid_t> descendants_named(std::string const& name)
{
    // The whole table of processes is read first and the ancestry followed afterwards, because a
    // parent may be listed after its child.
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto stat = test::read_file(entry.path().string() + "/stat");
        auto open = stat.find('(');
        // The name stands in brackets and may itself hold brackets or spaces, hence the last ')'.
        // From "42 (a) b) S 7" this takes the name "a) b", and the fields after it give state S
        // and parent 7.
        auto close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        // Skips entries of /proc that are no process, and processes that ended before they could
        // be read.
        if (open == std::string::npos || close == std::string::npos
            || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
            continue;
        auto pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        parents[pid] = parent;
        // The kernel cuts this name to 15 characters, so a longer `name` would not match.
        names[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    for (auto const& [pid, own] : names) {
        if (own != name)
            continue;
        // Climbs from parent to parent until it meets this process. With the test at 100, sshd at
        // 200 and the server at 300, the climb from 300 goes 200, 100 and stops with a match.
        // Process 1 or an unknown parent ends it without one.
        for (pid_t up = parents[pid]; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// Freezes just the process that answers file requests, while the SSH side of the connection stays
// alive and keeps replying.
TEST_F(SilentServerTest, AStuckSftpServerTimesOutThoughItsSshSideStillAnswersKeepAlives)
{
    test::SshdOptions options;
    // Runs as a process of its own with a name that can be looked up, so it can be stopped apart
    // from sshd.
    options.sftp_subsystem = "/usr/lib/openssh/sftp-server";
    remote::sftp::ConnectLimits limits;
    limits.request_timeout = std::chrono::milliseconds(1000);
    // Ten keep-alives fit into one request's limit of 1000 ms. If their answers counted as signs
    // of life for the request, it would not time out.
    limits.keepalive_interval = std::chrono::milliseconds(100);
    session = open(options, limits);
    ASSERT_TRUE(session);
    // Replaces what run_until_silent and TearDown call. The processes are looked up on each call,
    // and SIGCONT does nothing to one that is already running.
    freeze = [](bool frozen) {
        for (auto pid : descendants_named("sftp-server"))
            ::kill(pid, frozen ? SIGSTOP : SIGCONT);
    };
    // Without a process to find, the freeze would do nothing and the transfer would simply finish.
    ASSERT_FALSE(descendants_named("sftp-server").empty());
    files().write_file("big.bin", std::string(32 * 1024 * 1024, 'q'));
    files().make_dir("down");
    auto result = run_until_silent(session, disk, remote("big.bin"), local("down"), [] { });
    ASSERT_OK(result);
    ASSERT_EQ(result.value().errors.size(), 1u);
    EXPECT_EQ(result.value().errors[0].message, "The server stopped answering.");
    EXPECT_TRUE(part_names_in(local("down")).empty());
}

// The child that the kill test starts: downloads KORVEL_KILL_SOURCE into KORVEL_KILL_DEST, logged
// in from the test's home, until it is killed.
TEST(KilledDownloadChild, DISABLED_Run)
{
    // The variable is missing when someone runs the disabled tests by hand, and the child then has
    // nothing to download.
    auto const* home = std::getenv("KORVEL_KILL_HOME");
    if (!home)
        GTEST_SKIP() << "started only by the kill test";
    // Must come before the transfer, so that the folder it writes into is recorded where the
    // parent will look for it.
    PartFolders::set_record_dir(std::getenv("KORVEL_KILL_RECORDS"));
    // Declared before the session because the limits hold a bare pointer to it.
    test::EmptyKeyring keyring;
    remote::sftp::ConnectLimits limits;
    limits.keyring = &keyring;
    std::string source = std::getenv("KORVEL_KILL_SOURCE");
    auto url = remote::RemoteUrl::parse(source);
    ASSERT_OK(url);
    auto session = test::block_on(remote::sftp::sftp_connect(remote::sftp::LoginSettings { home, true, true }, url.value(),
        std::make_shared<test::NoQuestions>(), limits));
    ASSERT_OK(session);
    ops::testing::TestReporter reporter;
    std::atomic<bool> cancel { false };
    Sides sides { session.value(), std::make_shared<LocalFs>(), false, false, { } };
    // Replace, because the destination already has a big.bin and nobody is there to answer a
    // question.
    ops::JobSpec spec { JobKind::Copy, { source }, std::string(std::getenv("KORVEL_KILL_DEST")), ConflictPolicy::Replace };
    (void)test::block_on(run_transfer(std::move(sides), reporter, std::move(spec), cancel));
}

// Starts this same program as a child, kills it in the middle of a download, and then plays the
// next start, which clears up what the dead run left.
TEST_F(TransferSftpTest, AKilledDownloadLeavesNoPartialFileUnderARealName)
{
    std::string const big(64 * 1024 * 1024, 'k');
    files().write_file("big.bin", big);
    files().write_file("down/big.bin", "the old copy");
    files().make_dir("records");
    std::vector<std::string> environment;
    // posix_spawn gives the child exactly the list it is handed, so the present environment is
    // copied before the four variables are added.
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    environment.push_back("KORVEL_KILL_HOME=" + home());
    environment.push_back("KORVEL_KILL_SOURCE=" + remote("big.bin"));
    environment.push_back("KORVEL_KILL_DEST=" + local("down"));
    environment.push_back("KORVEL_KILL_RECORDS=" + local("records"));
    // The pointers lead into the strings of `environment`, so they are collected after the last
    // one was added; a later push_back could move the strings.
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The link names the running test program, so the child is the same build, and the filter
    // picks the one disabled test in it.
    std::string program = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=KilledDownloadChild.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { program.data(), filter.data(), disabled.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // Killed once part of the new copy is on the disk.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (auto const& name : part_names_in(local("down"))) {
            // A part name that is gone by the time it is looked at (the empty marker that tells
            // whether the folder is the source's) is no copy being written.
            std::error_code gone;
            auto size = fs::file_size(local("down/" + name), gone);
            // Once a part with bytes in it has been seen this stays true, whatever the names after
            // it in the list show.
            writing = writing || (!gone && size > 0);
        }
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone and writes nothing more before the folder
    // is examined.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Asserted after the kill, so a child that did not get to writing is not left running behind a
    // failed test.
    ASSERT_TRUE(writing);
    // A child that ended by itself, because of a failed login for instance, was not killed and
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The real name holds the old copy or the whole new one, never a piece.
    auto now = test::read_file(local("down/big.bin"));
    EXPECT_TRUE(now == "the old copy" || now == big) << now.size() << " bytes";
    // Unless the kill came after the last rename, the partial copy sits under its part name; the
    // folder was recorded, so the next start removes what the dead run left there.
    bool left_a_part = !part_names_in(local("down")).empty();
    EXPECT_TRUE(left_a_part || now == big);
    // Points this process at the child's records; remove_leftovers works from them.
    PartFolders::set_record_dir(local("records"));
    EXPECT_GE(PartFolders::remove_leftovers(), left_a_part ? 1 : 0);
    EXPECT_TRUE(part_names_in(local("down")).empty());
    // Clearing up takes away the part and leaves the file with the real name exactly as it was
    // after the kill.
    EXPECT_EQ(test::read_file(local("down/big.bin")), now);
}

TEST_F(TransferSftpTest, OnTheLocalDiskALinkIsAConflictAndADanglingLinkTakesItsName)
{
    // A link to a folder is asked about, not merged through: it may lead anywhere.
    files().write_file("tree/docs/new.txt", "new");
    files().write_file("outside/keep.txt", "keep");
    files().make_dir("dst");
    ASSERT_EQ(::symlink(local("outside").c_str(), local("dst/docs").c_str()), 0);
    reporter.answers.push_back({ false, Resolution::Replace });
    auto replaced = run(session, disk, JobKind::Copy, { remote("tree/docs") }, local("dst"));
    ASSERT_OK(replaced);
    EXPECT_EQ(reporter.questions.size(), 1u);
    // new.txt must not have gone through the link into this folder, and keep.txt must not have
    // been deleted along with the link.
    EXPECT_EQ(snapshot(local("outside")), (std::map<std::string, std::string> { { ".", "/" }, { "keep.txt", "keep" } }));
    // The link gave way to a real folder of that name, which holds the copied file.
    EXPECT_FALSE(fs::is_symlink(local("dst/docs")));
    EXPECT_EQ(test::read_file(local("dst/docs/new.txt")), "new");

    // A dangling link holds a numbered name as well as any item does.
    files().write_file("tree/a.txt", "a");
    files().write_file("dst/a.txt", "old a");
    // A check that follows links would call this name free. With a.txt and "a 2.txt" both taken,
    // the next free name is "a 3.txt".
    ASSERT_EQ(::symlink("nowhere", local("dst/a 2.txt").c_str()), 0);
    auto kept = run(session, disk, JobKind::Copy, { remote("tree/a.txt") }, local("dst"), ConflictPolicy::KeepBoth);
    ASSERT_OK(kept);
    EXPECT_TRUE(kept.value().errors.empty());
    EXPECT_EQ(kept.value().created, std::vector<std::string> { local("dst/a 3.txt") });
    EXPECT_EQ(test::read_file(local("dst/a 3.txt")), "a");
}

TEST_F(TransferSftpTest, AMovedSourceThatCannotBeRemovedIsNamedItself)
{
    // The server works as nobody, who may read everything but not empty a folder of root's.
    test::SshdOptions options;
    options.sftp_subsystem = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/lib/openssh/sftp-server";
    session = open(options);
    ASSERT_TRUE(session);
    // The modes set below let anyone list "locked" and read inner.txt, so the copy succeeds; with
    // 0755 on "locked", others cannot delete from it, so removing the source fails.
    files().write_file("src/locked/inner.txt", "inner");
    files().make_dir("dst");
    ::chmod(files().path().c_str(), 0777);
    ::chmod(local("src").c_str(), 0777);
    ::chmod(local("src/locked").c_str(), 0755);
    ::chmod(local("src/locked/inner.txt").c_str(), 0644);
    auto moved = run(session, disk, JobKind::Move, { remote("src") }, local("dst"));
    ASSERT_OK(moved);
    ASSERT_EQ(moved.value().errors.size(), 1u);
    // The error names the item the job was given, src, and not the file or folder further down
    // where the removal was refused.
    EXPECT_EQ(moved.value().errors[0].path, remote("src"));
    EXPECT_EQ(moved.value().errors[0].message, "Permission denied for \u201C" + local("src") + "\u201D");
    // The copy stays complete at the destination even though the source could not be taken away.
    EXPECT_EQ(test::read_file(local("dst/src/locked/inner.txt")), "inner");
}

class ReplaceOnServerTest : public remote::sftp::test_support::ScriptedSftpFixture { };

TEST_F(ReplaceOnServerTest, UsesPosixRenameWhereOfferedAndElseRemovesJustBeforeTheRename)
{
    // These names choose how the scripted server behaves and also serve as the folder of each row,
    // so the two rows do not share files.
    for (auto const* faults : { "plain", "no-posix-rename" }) {
        SCOPED_TRACE(faults);
        auto session = open_scripted(faults);
        ASSERT_TRUE(session);
        auto folder = std::string(faults);
        files().write_file(folder + "/up/a.txt", "new");
        files().write_file(folder + "/server/a.txt", "old");
        // The log goes on from one row to the next, so the renames already in it are subtracted.
        // The REMOVE count needs no such start, since its path includes the row's folder.
        auto renames_before = count("EXTENDED posix-rename@openssh.com");
        ops::testing::TestReporter reporter;
        std::atomic<bool> cancel { false };
        // Put together by hand, since this fixture has no run(): different sessions, different
        // servers, and so no place_of.
        Sides sides { std::make_shared<LocalFs>(), session, false, false, { } };
        ops::JobSpec spec { JobKind::Copy, { files() / (folder + "/up/a.txt") }, at(files() / (folder + "/server")),
            ConflictPolicy::Replace };
        auto result = test::block_on(run_transfer(std::move(sides), reporter, std::move(spec), cancel));
        ASSERT_OK(result);
        EXPECT_TRUE(result.value().errors.empty());
        EXPECT_EQ(test::read_file(files() / (folder + "/server/a.txt")), "new");
        EXPECT_TRUE(part_names_in(files() / (folder + "/server")).empty());
        bool offered = folder == "plain";
        // The log holds the requests of both servers.
        EXPECT_EQ(count("EXTENDED posix-rename@openssh.com") - renames_before, offered ? 1u : 0u);
        EXPECT_EQ(count("REMOVE " + files() / (folder + "/server/a.txt")), offered ? 0u : 1u);
    }
}

}
}
