/*
 * Tests download_file, which copies one file from a Vfs to a local path. The fixture runs each
 * download to its end and hands back its result, so the tests can then look at the bytes, mode,
 * time and errors left behind. Most use the local file system as the remote side; BreakingFs takes
 * its place where a transfer has to stop halfway, by wrapping the opened reader and passing all
 * other calls on.
 */
#include "core/transfer/download_file.h"

#include "core/local/local_fs.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace korvel {
namespace {

// The local file system, except that reading breaks off after `good` bytes.
class BreakingFs final : public Vfs {
public:
    explicit BreakingFs(std::size_t good) : m_good(good) { }

    Async<std::vector<Entry>> list(std::string path) override { return m_local->list(std::move(path)); }
    Async<Entry> stat(std::string path) override { return m_local->stat(std::move(path)); }
    Async<Stamp> stamp(std::string path) override { return m_local->stamp(std::move(path)); }
    Async<Entry> create_dir(std::string parent, std::string name) override { return m_local->create_dir(std::move(parent), std::move(name)); }
    Async<Entry> rename(std::string path, std::string name) override { return m_local->rename(std::move(path), std::move(name)); }
    Async<void> remove(std::string path) override { return m_local->remove(std::move(path)); }
    // The coroutine behind this is static and takes its arguments by value, so it keeps the local
    // file system alive by itself and does not touch this object while suspended.
    Async<std::unique_ptr<FileReader>> open_read(std::string path) override { return open_breaking(m_local, std::move(path), m_good); }
    Async<std::unique_ptr<FileWriter>> write_file(std::string path) override { return m_local->write_file(std::move(path)); }
    Async<void> move_to(std::string from, std::string to) override { return m_local->move_to(std::move(from), std::move(to)); }
    Async<void> set_modified(std::string path, std::int64_t ms) override { return m_local->set_modified(std::move(path), ms); }
    Async<std::string> real_location(std::string location) override { return m_local->real_location(std::move(location)); }
    Async<std::vector<std::string>> real_names(std::string folder) override { return m_local->real_names(std::move(folder)); }
    std::optional<std::string> parent(std::string_view path) const override { return m_local->parent(path); }
    std::vector<Segment> segments(std::string_view path) const override { return m_local->segments(path); }
    std::string join(std::string_view base, std::string_view name) const override { return m_local->join(base, name); }

private:
    class Reader final : public FileReader {
    public:
        Reader(std::unique_ptr<FileReader> inner, std::size_t good) : m_inner(std::move(inner)), m_left(good) { }
        Async<std::size_t> read(std::span<std::byte> buffer) override
        {
            // Once the allowance is used up, every further read fails, even one that would only
            // have reported the end of the file.
            if (m_left == 0)
                co_return Error::other("The server stopped answering.");
            // The buffer is cut to what is left, so the subtraction below can't go under zero.
            // With 100 bytes left and a buffer of 64, the reads give at most 64 and then 36, and
            // the third one fails.
            auto got = co_await m_inner->read(buffer.first(std::min(buffer.size(), m_left)));
            // Only the bytes received count, so short reads do not use up the allowance early.
            if (!got.is_error())
                m_left -= got.value();
            co_return got;
        }

    private:
        std::unique_ptr<FileReader> m_inner;
        std::size_t m_left;
    };

    static Async<std::unique_ptr<FileReader>> open_breaking(std::shared_ptr<LocalFs> local, std::string path, std::size_t good)
    {
        auto opened = co_await local->open_read(std::move(path));
        if (opened.is_error())
            co_return opened.release_error();
        co_return std::unique_ptr<FileReader>(std::make_unique<Reader>(opened.release_value(), good));
    }

    std::shared_ptr<LocalFs> m_local { std::make_shared<LocalFs>() };
    std::size_t m_good;
};

// Fills a string with bytes computed from their position, so no random source is needed and each
// call gives the same content. Position 1 gives 7919 >> 3 = 989, whose low byte is 221; position 2
// gives 1979, whose low byte is 187.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

class DownloadFile : public testing::Test {
protected:
    Result<void> download(Vfs& vfs, std::string const& from, std::string const& to)
    {
        return test::block_on(download_file(vfs, from, to));
    }

    test::TempDir temp;
    std::shared_ptr<LocalFs> local { std::make_shared<LocalFs>() };
};

TEST_F(DownloadFile, CopiesTheBytesAndTheTimeIntoAPrivateFile)
{
    auto bytes = pattern(700 * 1024 + 13); // Several staging rounds and a short last read.
    temp.write_file("remote.bin", bytes);
    ASSERT_OK(test::block_on(local->set_modified(temp / "remote.bin", 1'600'000'000'123)));

    ASSERT_OK(download(*local, temp / "remote.bin", temp / "copy"));
    EXPECT_EQ(test::read_file(temp / "copy"), bytes);
    struct stat info { };
    ASSERT_EQ(::stat((temp / "copy").c_str(), &info), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, so the copy must
    // be readable and writable by its owner and carry nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The source time was set in milliseconds; only the whole seconds are compared, without the
    // 123 ms.
    EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);

    // An empty source has no bytes to write, yet the download still has to succeed.
    temp.write_file("empty", "");
    ASSERT_OK(download(*local, temp / "empty", temp / "empty copy"));
    EXPECT_EQ(test::read_file(temp / "empty copy"), "");
}

TEST_F(DownloadFile, RefusesFoldersAndNeverWritesThroughWhatIsThere)
{
    temp.make_dir("folder");
    auto refused = download(*local, temp / "folder", temp / "copy");
    ASSERT_TRUE(refused.is_error());
    // The message names the folder by its last part, not by its full path.
    EXPECT_EQ(refused.error().message(), "\u201cfolder\u201d is not a file, so it can\u2019t be opened");
    EXPECT_FALSE(::access((temp / "copy").c_str(), F_OK) == 0);

    temp.write_file("remote", "new");
    temp.write_file("victim", "keep");
    // The target is a link to an existing file. Opening it in the usual way would follow the link
    // and overwrite victim, so the download has to fail with AlreadyExists and leave that content
    // as it was.
    ASSERT_EQ(::symlink((temp / "victim").c_str(), (temp / "link").c_str()), 0);
    auto linked = download(*local, temp / "remote", temp / "link");
    ASSERT_TRUE(linked.is_error());
    EXPECT_EQ(linked.error().kind(), ErrorKind::AlreadyExists);
    EXPECT_EQ(test::read_file(temp / "victim"), "keep");

    auto missing = download(*local, temp / "missing", temp / "copy");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST_F(DownloadFile, ABrokenTransferLeavesNoFile)
{
    temp.write_file("remote.bin", pattern(600 * 1024));
    // Half of the 600 KiB source can be read, so the failure comes after data has already arrived.
    BreakingFs breaking(300 * 1024);
    auto broken = download(breaking, temp / "remote.bin", temp / "copy");
    ASSERT_TRUE(broken.is_error());
    // An input/output error on the remote location, with the reader's own text.
    EXPECT_TRUE(broken.error().is(ErrorKind::Io));
    // The error carries the remote path, not that of the local copy, and the message puts the same
    // path before the reader's text.
    EXPECT_EQ(broken.error().path(), temp / "remote.bin");
    EXPECT_EQ(broken.error().message(), temp / "remote.bin" + ": The server stopped answering.");
    // Nothing may remain under the target name, although 300 KiB could be read before the failure.
    EXPECT_FALSE(::access((temp / "copy").c_str(), F_OK) == 0);
}

}
}
