/*
 * Moves file contents through SFTP sessions and checks the bytes, the open handles and the errors.
 * The coroutines here read or write a whole remote file, or read its beginning and drop the
 * reader, and the tests compare the outcome with the same files on the local disk. Further tests
 * cover a full disk, the server's limit on open files, one session shared by several threads, and
 * use after the connection has closed.
 */
#include "core/remote/sftp/sftp_fs.h"
#include "tests/core/remote/sftp/sftp_script.h"
#include "tests/support/tmpfs_mount.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <future>
#include <random>
#include <thread>

namespace korvel::remote::sftp {
namespace {

namespace fs = std::filesystem;
using test::block_on;

// Fills eight bytes at a time, so a size that is not a multiple of 8 ends in zero bytes: for 20,
// bytes 16 to 19 stay zero. The same seed gives the same contents.
std::string random_bytes(std::size_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

void write_local(std::string const& path, std::string const& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads the whole file with `buffer_size` reads.
boost::asio::awaitable<Result<std::string>> read_all(std::shared_ptr<Sftp> sftp, std::string location,
    std::size_t buffer_size)
{
    auto opened = co_await sftp->open_read(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();
    std::string out;
    std::vector<std::byte> buffer(buffer_size);
    for (;;) {
        auto got = co_await reader->read(buffer);
        if (got.is_error())
            co_return got.release_error();
        if (got.value() == 0)
            break;
        // Only the first got.value() bytes belong to this read; the rest of the buffer is stale.
        out.append(reinterpret_cast<char const*>(buffer.data()), got.value());
    }
    co_return out;
}

// Writes the bytes in pieces of the given sizes, over and over, then shuts the writer down.
boost::asio::awaitable<Result<void>> write_all(std::shared_ptr<Sftp> sftp, std::string location, std::string bytes,
    std::vector<std::size_t> pieces)
{
    auto opened = co_await sftp->write_file(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto writer = opened.release_value();
    // The span points into the coroutine's own copy of the bytes, which lives until the coroutine
    // ends, so it stays valid across each co_await.
    auto data = std::as_bytes(std::span(bytes));
    // The position moves on by what the writer took, which may be less than the piece offered,
    // while turn always goes to the next size. With sizes 1048576, 1000, 32768 and 70000, full
    // writes start at 0, 1048576, 1049576 and 1082344, and the fifth starts over with the first
    // size at 1152344. The list of sizes must not be empty, since it is indexed modulo its length.
    for (std::size_t at = 0, turn = 0; at < data.size(); ++turn) {
        auto piece = data.subspan(at, std::min(pieces[turn % pieces.size()], data.size() - at));
        auto written = co_await writer->write(piece);
        if (written.is_error())
            co_return written.release_error();
        at += written.value();
    }
    // A write can be accepted before the server has refused it, so the outcome of the shutdown is
    // part of the result and must not be dropped.
    co_return co_await writer->shutdown();
}

class SftpFilesTest : public test_support::ScriptedSftpFixture { };

TEST_F(SftpFilesTest, WritesAndReadsBackA64MiBFile)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto source = random_bytes(64 << 20, 17);
    auto path = files() / "big.bin";
    write_local(path, "old contents, longer than nothing");

    // The sizes mix large, small and uneven pieces, so the boundaries of the writes do not fall on
    // regular offsets.
    ASSERT_OK(block_on(write_all(sftp, at(path), source, { 1 << 20, 1000, 32768, 70000 })));
    // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on a
    // failure, 64 MiB each.
    EXPECT_TRUE(test::read_file(path) == source) << "the file on the server differs";

    auto back = block_on(read_all(sftp, at(path), 64 * 1024));
    ASSERT_OK(back);
    EXPECT_EQ(back.value().size(), source.size());
    EXPECT_TRUE(back.value() == source) << "the bytes read back differ";

    // An empty file reads as its end at once.
    write_local(files() / "empty", "");
    auto empty = block_on(read_all(sftp, at(files() / "empty"), 100));
    ASSERT_OK(empty);
    EXPECT_EQ(empty.value(), "");
    auto missing = block_on(sftp->open_read(at(files() / "missing")));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "“" + files() / "missing" + "” does not exist");
}

// The reader is destroyed when the coroutine ends, with most of a large file still unread. The
// file must hold at least `want` bytes, because the loop stops only on that count or on an error,
// not on a read of 0 bytes.
boost::asio::awaitable<Result<std::string>> read_some_and_drop(std::shared_ptr<Sftp> sftp, std::string location,
    std::size_t want)
{
    auto opened = co_await sftp->open_read(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();
    std::string out;
    std::vector<std::byte> buffer(16 * 1024);
    while (out.size() < want) {
        auto got = co_await reader->read(buffer);
        if (got.is_error())
            co_return got.release_error();
        out.append(reinterpret_cast<char const*>(buffer.data()), got.value());
    }
    co_return out;
}

TEST_F(SftpFilesTest, AShortReadOfALargeFilePullsLittleAndClosesTheFile)
{
    auto sftp = open_scripted("plain");
    ASSERT_TRUE(sftp);
    auto path = files() / "large";
    auto source = random_bytes(8 << 20, 3);
    write_local(path, source);

    auto head = block_on(read_some_and_drop(sftp, at(path), 48 * 1024));
    ASSERT_OK(head);
    // Reads come in buffers of up to 16 KiB and may overshoot the wanted length, so the comparison
    // uses the length that really arrived.
    EXPECT_EQ(head.value(), source.substr(0, head.value().size()));
    // The session goes on, and by then the dropped reader's CLOSE has gone out before.
    ASSERT_OK(block_on(sftp->stat(at(path))));
    EXPECT_EQ(count("CLOSE"), 1u);
    EXPECT_LE(count("READ"), 8u) << "a 48 KiB preview should not pull megabytes";
}

TEST_F(SftpFilesTest, AFailedWriteFailsTheWriteAfterItOrTheShutdown)
{
    std::string why;
    auto mount = test::TmpfsMount::create(files() / "small", "1m", why);
    // Where the small file system can't be mounted, the test is skipped with the reason instead of
    // failing.
    if (!mount)
        GTEST_SKIP() << why;
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto path = mount->path() + "/too-big";
    // 4 MiB go out in 16 pieces of 256 KiB to a file system of 1 MiB, so it is full after about
    // four. Which later call reports this is left open, and write_all returns the error from
    // whichever it is.
    auto written = block_on(write_all(sftp, at(path), random_bytes(4 << 20, 5), { 256 * 1024 }));
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message(), path + ": Failure");
}

TEST_F(SftpFilesTest, KeepsToTheServersOpenHandleLimit)
{
    auto sftp = open_scripted("handles2");
    ASSERT_TRUE(sftp);
    auto path = files() / "f";
    write_local(path, "data");
    // Both results have to stay alive up to the listing below, since each holds a reader and with
    // it one of the two handles.
    auto first = block_on(sftp->open_read(at(path)));
    auto second = block_on(sftp->open_read(at(path)));
    ASSERT_OK(first);
    ASSERT_OK(second);
    auto third = block_on(sftp->open_read(at(path)));
    ASSERT_TRUE(third.is_error());
    EXPECT_EQ(third.error().message(), path + ": Limit exceeded: the server keeps at most 2 files open");
    auto listing = block_on(sftp->list(at(files().path())));
    ASSERT_TRUE(listing.is_error()) << "a folder handle counts too";
    // Assigning an error destroys the reader held in `first`, which gives its handle back, and the
    // listing after it can then open the folder.
    first = Error::other("dropped");
    ASSERT_OK(block_on(sftp->list(at(files().path()))));
}

// One operation of the concurrency test; answers "" when all went right, else what went wrong.
boost::asio::awaitable<void> one_operation(std::shared_ptr<Sftp> sftp, int index, std::string dir, std::string bytes,
    std::promise<std::string>* out)
{
    // Reads the name of the thread it is called on. It is called after the co_await, so it tells
    // where the coroutine was resumed; rfind with position 0 is a test for the prefix.
    auto resumed_off_io_thread = [] {
        char name[32] { };
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name).rfind("korvel-ssh", 0) != 0;
    };
    std::string wrong;
    // The index picks both operation and file: 13 % 3 is 1 and 13 % 8 is 5, so operation 13 stats
    // f5. Of the 32 operations, 11 list, 11 stat and 10 read.
    switch (index % 3) {
    case 0: {
        auto listed = co_await sftp->list("sftp://127.0.0.1" + dir);
        if (listed.is_error())
            wrong = listed.error().message();
        else if (listed.value().size() != 8)
            wrong = "listed " + std::to_string(listed.value().size()) + " items";
        break;
    }
    case 1: {
        auto stated = co_await sftp->stat("sftp://127.0.0.1" + dir + "/f" + std::to_string(index % 8));
        if (stated.is_error())
            wrong = stated.error().message();
        else if (stated.value().size != bytes.size())
            wrong = "wrong size";
        break;
    }
    default: {
        auto read = co_await read_all(sftp, "sftp://127.0.0.1" + dir + "/f" + std::to_string(index % 8), 40000);
        if (read.is_error())
            wrong = read.error().message();
        else if (read.value() != bytes)
            wrong = "read other bytes";
    }
    }
    if (wrong.empty() && !resumed_off_io_thread())
        wrong = "resumed on the connection's thread";
    // Each path through the switch ends here, so the promise is set once, with a failure as text,
    // and the waiting test doesn't hang on an error.
    out->set_value(wrong);
}

TEST_F(SftpFilesTest, ManyOperationsFromSeveralThreadsShareOneSession)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto bytes = random_bytes(300 * 1024, 9);
    for (int i = 0; i < 8; ++i)
        write_local(files() / ("f" + std::to_string(i)), bytes);
    // The root's port decides the server: name it as the session does.
    auto base_port = ":" + std::to_string(sshd().port());

    boost::asio::thread_pool workers(4);
    boost::asio::io_context second;
    // The guard keeps run() from returning while the second context has no work yet.
    auto guard = boost::asio::make_work_guard(second);
    std::thread second_thread([&] { second.run(); });

    // The coroutines keep pointers to these promises, so the vector gets its full size at once and
    // is not resized afterwards.
    std::vector<std::promise<std::string>> answers(32);
    for (int i = 0; i < 32; ++i) {
        // This string starts with the port, as in ":2222/tmp/x", because one_operation puts the
        // scheme and host directly in front of it.
        auto dir = base_port + files().path();
        if (i % 2)
            boost::asio::co_spawn(second, one_operation(sftp, i, dir, bytes, &answers[i]), boost::asio::detached);
        else
            boost::asio::co_spawn(workers, one_operation(sftp, i, dir, bytes, &answers[i]), boost::asio::detached);
    }
    for (int i = 0; i < 32; ++i) {
        auto future = answers[i].get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(future.get(), "") << "operation " << i;
    }
    // The guard has to go before the join, or run() would keep waiting for work and the thread
    // would never end.
    guard.reset();
    second_thread.join();
    workers.join();
}

TEST_F(SftpFilesTest, AfterTheConnectionClosesEveryOperationFailsAtOnce)
{
    auto sftp = open();
    ASSERT_TRUE(sftp);
    auto path = files() / "f";
    write_local(path, random_bytes(1 << 20, 1));
    // Opened before the close, so that the test also covers a reader that outlives its connection.
    auto reader = block_on(sftp->open_read(at(path)));
    ASSERT_OK(reader);

    sftp->connection->close();
    // The close is not assumed to be complete when close() returns, so the test polls for it with
    // a limit of 10 seconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sftp->connection->is_closed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sftp->connection->is_closed());

    auto closed = "I/O: the connection to “127.0.0.1” has closed";
    auto listed = block_on(sftp->list(at(files().path())));
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error().message(), files().path() + ": " + closed);
    auto stated = block_on(sftp->stat(at(path)));
    ASSERT_TRUE(stated.is_error());
    EXPECT_EQ(stated.error().message(), path + ": " + closed);
    std::vector<std::byte> buffer(1000);
    auto read = block_on(reader.value()->read(buffer));
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().message(), path + ": " + closed);
    auto writer = block_on(sftp->write_file(at(path)));
    ASSERT_TRUE(writer.is_error());
}

}
}
