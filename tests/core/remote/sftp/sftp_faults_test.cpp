/*
 * Runs the SFTP client against a server that misbehaves in a way each test picks by name, such as
 * answers out of order, malformed packets or silence. A test prepares real files, opens a session
 * with its fault, and then checks both the result and what is left of the session. Some tests also
 * count the requests made, to prove that the fault really came into play. Local helpers write
 * files, make repeatable bytes and read a remote file to its end.
 */
#include "core/remote/sftp/sftp_fs.h"
#include "tests/core/remote/sftp/sftp_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

namespace korvel::remote::sftp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::block_on;

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// request can ask for the file.
void write_local(std::string const& path, std::string const& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The fixed seed gives the same bytes on each run, and their variety makes swapped or repeated
// chunks show up in a comparison.
std::string pattern_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::minstd_rand random(7);
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// The parameters are taken by value so that the coroutine owns them while it is suspended. A read
// of 0 bytes means the end of the file, and the first error ends the loop and is returned in place
// of the bytes.
boost::asio::awaitable<Result<std::string>> read_all(std::shared_ptr<Sftp> sftp, std::string location)
{
    auto opened = co_await sftp->open_read(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();
    std::string out;
    std::vector<std::byte> buffer(100 * 1024);
    for (;;) {
        auto got = co_await reader->read(buffer);
        if (got.is_error())
            co_return got.release_error();
        if (got.value() == 0)
            co_return out;
        // A read may fill only part of the buffer, and what lies beyond the returned count is left
        // over from earlier reads.
        out.append(reinterpret_cast<char const*>(buffer.data()), got.value());
    }
}

class SftpFaultsTest : public test_support::ScriptedSftpFixture { };

TEST_F(SftpFaultsTest, NamesThatCantBeItemsNeverReachAListingOrADelete)
{
    auto sftp = open_scripted("dots");
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    fs::create_directories(dir + "/tree/sub");
    write_local(dir + "/tree/sub/f", "x");
    write_local(dir + "/tree/g", "x");
    write_local(dir + "/sibling", "stays");

    auto listed = block_on(sftp->list(at(dir + "/tree")));
    ASSERT_OK(listed);
    std::vector<std::string> names;
    for (auto const& entry : listed.value())
        names.push_back(entry.name);
    // The order of a listing is not part of what is checked, so both lists are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "g", "sub" }));
    // Nor the real names that a name shown with U+FFFD is matched against.
    auto real = block_on(sftp->real_names(at(dir + "/tree")));
    ASSERT_OK(real);
    std::sort(real.value().begin(), real.value().end());
    EXPECT_EQ(real.value(), names);

    // Were ".." or "a/b" taken as children, the delete would climb out of the tree.
    ASSERT_OK(block_on(sftp->remove(at(dir + "/tree"))));
    EXPECT_FALSE(fs::exists(dir + "/tree"));
    // The sibling lies next to the deleted tree, so it would be lost if the delete had followed a
    // name leading upwards.
    EXPECT_EQ(test::read_file(dir + "/sibling"), "stays");
}

TEST_F(SftpFaultsTest, AttributesWithoutPermissionsMakeOtherItemsThatAreNotReadOnly)
{
    auto sftp = open_scripted("no-permissions");
    ASSERT_TRUE(sftp);
    write_local(files() / "f.txt", "12345");
    // On disk the file is read-only and 5 bytes long, so the expected Other, writable and 0 can
    // only result from the missing permissions.
    fs::permissions(files() / "f.txt", fs::perms(0444));
    auto listed = block_on(sftp->list(at(files().path())));
    ASSERT_OK(listed);
    ASSERT_EQ(listed.value().size(), 1u);
    auto const& entry = listed.value()[0];
    EXPECT_EQ(entry.kind, EntryKind::Other);
    EXPECT_FALSE(entry.readonly);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.extension, "txt");
    auto stated = block_on(sftp->stat(entry.path));
    ASSERT_OK(stated);
    // A stat of the same item must go through the same rules as the listing, so the two entries
    // are equal in each field.
    EXPECT_EQ(stated.value(), entry);
}

TEST_F(SftpFaultsTest, AnEmptyStatusMessageGivesTheStatusName)
{
    auto sftp = open_scripted("empty-message");
    ASSERT_TRUE(sftp);
    fs::create_directories(files() / "folder");
    // Reading a folder fails on the server with a plain Failure.
    auto read = block_on(read_all(sftp, at(files() / "folder")));
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().message(), files() / "folder" + ": Failure");
    auto missing = block_on(sftp->stat(at(files() / "missing")));
    ASSERT_TRUE(missing.is_error());
    // The kind has to come from the status code, because the message that came with it is empty.
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST_F(SftpFaultsTest, AnswersInReverseOrderFindTheirRequests)
{
    auto sftp = open_scripted("reverse");
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    fs::create_directories(dir + "/targets");
    // Link l7 points to a file of 7 bytes, and so on up to 19, so the size listed for a link tells
    // whose answer it was given.
    for (int i = 0; i < 20; ++i) {
        auto name = std::to_string(i);
        write_local(dir + "/targets/t" + name, std::string(static_cast<std::size_t>(i), 'x'));
        fs::create_symlink(dir + "/targets/t" + name, dir + "/l" + name);
    }
    auto source = pattern_bytes(3 << 20);
    write_local(dir + "/targets/big", source);

    auto listed = block_on(sftp->list(at(dir)));
    ASSERT_OK(listed);
    for (auto const& entry : listed.value()) {
        // The folder of targets is listed next to the links but has no number in its name.
        if (entry.name == "targets")
            continue;
        EXPECT_EQ(std::to_string(entry.size), entry.name.substr(1)) << "the STAT of another link";
    }
    auto read = block_on(read_all(sftp, at(dir + "/targets/big")));
    ASSERT_OK(read);
    EXPECT_TRUE(read.value() == source) << "chunks out of order";
    // Without this check the test would also pass if requests went out one at a time and there was
    // nothing to reverse.
    bool reversed = false;
    for (auto const& line : requests())
        reversed = reversed || line.rfind("REVERSED", 0) == 0;
    EXPECT_TRUE(reversed) << "nothing was ever in flight together";
}

TEST_F(SftpFaultsTest, ShortReadsAreAskedAgainForTheRest)
{
    auto sftp = open_scripted("short-reads");
    ASSERT_TRUE(sftp);
    auto source = pattern_bytes(1 << 20);
    write_local(files() / "f", source);
    auto read = block_on(read_all(sftp, at(files() / "f")));
    ASSERT_OK(read);
    EXPECT_TRUE(read.value() == source);
    // The file has 1048576 bytes, and 1048576 / 64 is 16384, so more than 64 requests means that
    // they brought in less than 16 KiB each on average.
    EXPECT_GT(count("READ"), 64u) << "every chunk should have come in pieces";
}

TEST_F(SftpFaultsTest, AnOversizedPacketClosesTheSessionWithItsLength)
{
    auto sftp = open_scripted("oversized");
    ASSERT_TRUE(sftp);
    auto listed = block_on(sftp->list(at(files().path())));
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error().message(),
        files().path() + ": the server sent an SFTP packet of 15728640 bytes, more than the 262153 allowed");
    // The list call may return before the connection counts as closed, so the state is polled, for
    // 10 seconds at most.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!sftp->connection->is_closed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(sftp->connection->is_closed());
    // A request made after the close must report the closed connection, not wait for an answer.
    auto after = block_on(sftp->stat(at(files().path())));
    ASSERT_TRUE(after.is_error());
    EXPECT_EQ(after.error().message(), files().path() + ": I/O: the connection to “127.0.0.1” has closed");
}

// Hostile answers to a folder read: each fails the read with its own clear message, and the
// program goes on (the next request is answered or fails in its turn).
TEST_F(SftpFaultsTest, HostileFolderAnswersFailTheReadClearly)
{
    struct Case {
        char const* fault;
        std::string message; // After "{folder}: ".
    };
    // The first three faults end in the same message for a malformed packet, while "endless" is
    // stopped by the limit on names.
    Case const cases[] = {
        { "long-name", "the server sent a malformed SFTP packet" },
        { "name-count", "the server sent a malformed SFTP packet" },
        { "all-flags", "the server sent a malformed SFTP packet" },
        { "endless", "Limit exceeded: the server sent more than 1000000 names for one folder" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault is chosen when the session is opened, so each case gets a session of its own.
        auto sftp = open_scripted(c.fault);
        ASSERT_TRUE(sftp);
        write_local(files() / "f", "x");
        auto listed = block_on(sftp->list(at(files().path())));
        ASSERT_TRUE(listed.is_error());
        EXPECT_EQ(listed.error().message(), files().path() + ": " + c.message);
        auto stated = block_on(sftp->stat(at(files() / "f")));
        ASSERT_OK(stated);
        EXPECT_EQ(stated.value().size, 1u);
    }
}

TEST_F(SftpFaultsTest, AnAnswerUnderAnIdNeverAskedIsDroppedAndTheRequestTimesOut)
{
    ConnectLimits limits;
    // The short limit keeps the test quick, since the request is expected to use it up.
    limits.request_timeout = 500ms;
    auto sftp = open_scripted("stray-id", limits);
    ASSERT_TRUE(sftp);
    auto listed = block_on(sftp->list(at(files().path())));
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error().message(), "The server stopped answering.");
    // Only the request has failed: an answer with an unknown id does not bring the connection
    // down.
    EXPECT_FALSE(sftp->connection->is_closed());
}

TEST_F(SftpFaultsTest, AServerThatStopsAnsweringTimesOut)
{
    ConnectLimits limits;
    limits.request_timeout = 500ms;
    auto sftp = open_scripted("silent", limits);
    ASSERT_TRUE(sftp);
    auto start = std::chrono::steady_clock::now();
    auto stated = block_on(sftp->stat(at(files().path())));
    ASSERT_TRUE(stated.is_error());
    EXPECT_EQ(stated.error().message(), "The server stopped answering.");
    // The lower bound shows that the request really waited instead of failing at once; it leaves
    // 50 ms of tolerance under the limit of 500.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    // The connection itself is alive: the next request waits its own time-out.
    EXPECT_FALSE(sftp->connection->is_closed());
    auto again = block_on(sftp->list(at(files().path())));
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().message(), "The server stopped answering.");
}

}
}
