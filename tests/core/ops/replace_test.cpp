// Replace and interrupted copies: the old item stays whole until the new one is, and nothing that
// is not whole ever sits under a real name.
#include "core/ops/faults.h"
#include "core/ops/run.h"
#include "core/recycle/put_back.h"
#include "core/util/part_folders.h"
#include "core/util/part_name.h"

#include "tests/core/ops/test_reporter.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::ops {
namespace {

namespace fs = std::filesystem;
using korvel::test::read_file;
using testing::TestReporter;

// Twice the size of the 4m volume below, and large enough for progress reports to come while the
// file is only partly copied.
constexpr std::size_t big_size = 8 * 1024 * 1024;

void write_big_file(std::string const& path)
{
    std::string data(big_size, '\0');
    // Each block of 4096 bytes holds one letter: byte 4096 is the first 'b', and byte 106496 (26
    // blocks on) is 'a' again. A block that is zeroed or swapped with its neighbour therefore
    // changes the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i / 4096) % 26);
    std::ofstream(path, std::ios::binary) << data;
}

// Every name, kind and byte under `path`, in a stable order: equal digests, equal items.
std::string digest(std::string const& path)
{
    struct stat st;
    // lstat, so that a link is described by its own target text and a dangling one is not
    // "missing".
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "link:" + fs::read_symlink(path).string();
    // Only contents and size count for a file; permissions and times are not compared by any test
    // that uses digests.
    if (!S_ISDIR(st.st_mode))
        return "file:" + std::to_string(std::hash<std::string> {}(read_file(path))) + ":" + std::to_string(st.st_size);
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so without the sort two equal folders could get
    // different digests.
    std::sort(names.begin(), names.end());
    std::string out = "folder(";
    for (auto const& name : names)
        out += name + "=" + digest(path + "/" + name) + ";";
    return out + ")";
}

// Looks only at the direct entries of `folder`: a part folder counts once, whatever lies inside
// it.
std::vector<std::string> part_names_in(std::string const& folder)
{
    std::vector<std::string> parts;
    for (auto const& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(part_name_prefix))
            parts.push_back(name);
    }
    return parts;
}

// Runs jobs with the Replace policy, so that an existing target is replaced. The cancel flag and
// the reporter live as long as the test, so a test that loops over cases carries their state from
// one case to the next unless it resets them.
class ReplaceTest : public korvel::test::HomeTest {
protected:
    void TearDown() override
    {
        // The faults are set through free functions and outlast the fixture. A failed ASSERT
        // leaves a test before its own reset, so they are cleared here as well.
        faults::fail_write(0, 0);
        faults::refuse_exchange(false);
        faults::refuse_unnamed(false);
        PartFolders::set_record_dir("");
        korvel::test::HomeTest::TearDown();
    }
    Result<Outcome> copy(std::string const& source, std::string const& destination, JobKind kind = JobKind::Copy)
    {
        JobSpec spec { kind, { source }, destination, ConflictPolicy::Replace };
        return run(spec, cancel, reporter);
    }
    std::string at(std::string const& relative) { return temp() / relative; }

    std::atomic<bool> cancel { false };
    TestReporter reporter;
};

enum class Shape { FileOverFile, FileOverFolder, FolderOverFile };
// Stop ends the whole job with a Cancelled error. The other two leave run with a normal outcome
// that lists the failure in its errors.
enum class Fault { Stop, FailedWrite, FullDisk };

TEST_F(ReplaceTest, AnInterruptedReplaceLeavesTheOldItemAndNoPart)
{
    std::string why;
    // 4 MiB hold the old item but not the 8 MiB file, so the copy must run out of space partway.
    // When the mount cannot be made, `why` tells the reason and only the full disk cases are
    // skipped.
    auto small = korvel::test::TmpfsMount::create(at("small"), "4m", why);
    temp().make_dir("src/dir");
    write_big_file(at("src/big.bin"));
    write_big_file(at("src/dir/big.bin"));
    temp().write_file("src/dir/a.txt", "new a");

    struct Case {
        Shape shape;
        char const* label;
    };
    Case const shapes[] = {
        { Shape::FileOverFile, "a file over a file" },
        { Shape::FileOverFolder, "a file over a folder" },
        { Shape::FolderOverFile, "a folder over a file" },
    };
    for (auto fault : { Fault::Stop, Fault::FailedWrite, Fault::FullDisk }) {
        if (fault == Fault::FullDisk && !small) {
            std::cerr << "full disk cases skipped: " << why << "\n";
            continue;
        }
        // The full disk needs the small volume; the others run on the test's own one.
        auto destination = fault == Fault::FullDisk ? at("small") : at("dst");
        for (auto const& c : shapes) {
            SCOPED_TRACE(std::string(c.label) + ", fault " + std::to_string(static_cast<int>(fault)));
            fs::create_directories(destination);
            bool folder_source = c.shape == Shape::FolderOverFile;
            auto source = folder_source ? at("src/dir") : at("src/big.bin");
            // A job places the source under its own name in the destination, so the old item must
            // have that same name to be in the way: "/dir" for the folder, "/big.bin" for the
            // file, even where the old item is a folder.
            auto target = destination + (folder_source ? "/dir" : "/big.bin");
            if (c.shape == Shape::FileOverFolder) {
                fs::create_directories(target + "/inner");
                std::ofstream(target + "/inner/old.txt") << "old inner";
            } else {
                std::ofstream(target) << "old contents";
            }
            // Taken after the old item is set up and before the job, for the comparison at the end
            // of the case.
            auto before = digest(target);

            // A Stop case leaves the flag true and its callback in place; the next job would be
            // cancelled too without this reset.
            cancel = false;
            reporter.on_progress = nullptr;
            if (fault == Fault::Stop) {
                // The flag is raised only when some but not all bytes are done: at 0 there is no
                // partial copy yet, and at the total there is nothing left to interrupt.
                reporter.on_progress = [&](Progress const& progress) {
                    // A pause after the first report lets the next chunk report at once.
                    if (progress.done_bytes == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    else if (progress.done_bytes < progress.total_bytes)
                        cancel = true;
                };
            }
            // A clone try, then the kernel's copy or streamed writes: the fourth is well inside
            // the big file either way.
            if (fault == Fault::FailedWrite)
                faults::fail_write(4, EIO);

            auto result = copy(source, destination);
            // Disarmed before the checks, so that no later case inherits the failing write.
            faults::fail_write(0, 0);
            if (fault == Fault::Stop) {
                ASSERT_TRUE(result.is_error());
                EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
            } else {
                ASSERT_OK(result);
                ASSERT_FALSE(result.value().errors.empty());
                // Nothing reached its target, so the outcome may name neither a placed nor a
                // replaced item.
                EXPECT_TRUE(result.value().placed.empty());
                EXPECT_TRUE(result.value().replaced.empty());
                if (fault == Fault::FullDisk) {
                    EXPECT_NE(result.value().errors[0].message.find("No space left on device"), std::string::npos)
                        << result.value().errors[0].message;
                }
            }
            EXPECT_EQ(digest(target), before);
            EXPECT_EQ(part_names_in(destination), std::vector<std::string> { });
            // The next shape may need another kind of item under the same name: after a file over
            // a file, big.bin is a file, and create_directories could not make a folder there.
            fs::remove_all(target);
        }
    }
}

TEST_F(ReplaceTest, AWholeReplaceMovesTheOldItemToTheTrashWhereItCanBePutBack)
{
    temp().make_dir("src/dir");
    temp().write_file("src/a.txt", "new a");
    temp().write_file("src/dir/inside.txt", "new inside");
    temp().write_file("dst/a.txt", "old a");
    temp().write_file("dst/dir", "old file named dir");
    temp().write_file("moves/a.txt", "moved a");

    struct Case {
        char const* label;
        std::string source;
        JobKind kind;
        std::string target;
        std::string before;
        std::string after;
    };
    // The digests are taken while the table is built, before any job runs. The move needs that,
    // since its source is gone afterwards. Its `before` is "old a" as well, which holds only
    // because the first case puts the old a.txt back.
    std::vector<Case> const cases = {
        { "a file over a file", at("src/a.txt"), JobKind::Copy, at("dst/a.txt"), digest(at("dst/a.txt")), digest(at("src/a.txt")) },
        { "a folder over a file", at("src/dir"), JobKind::Copy, at("dst/dir"), digest(at("dst/dir")), digest(at("src/dir")) },
        // A move on one volume stays one rename: the old item is swapped out and trashed.
        { "a move over the copy", at("moves/a.txt"), JobKind::Move, at("dst/a.txt"), digest(at("dst/a.txt")), digest(at("moves/a.txt")) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto outcome = copy(c.source, at("dst"), c.kind);
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty());
        EXPECT_EQ(digest(c.target), c.after);
        ASSERT_EQ(outcome.value().replaced.size(), 1u);
        EXPECT_TRUE(outcome.value().replaced_removed.empty());
        auto const& replaced = outcome.value().replaced[0];
        EXPECT_EQ(replaced.original, c.target);
        // The token is used as the path of the trashed item, which must still match the old one in
        // full.
        EXPECT_EQ(digest(replaced.token), c.before);
        EXPECT_EQ(part_names_in(at("dst")), std::vector<std::string> { });

        // Undo: the new item goes, the old one comes back under its own name.
        fs::remove_all(c.target);
        ASSERT_OK(recycle::put_back(replaced));
        EXPECT_EQ(digest(c.target), c.before);
    }
    // The undo above removed the moved file from the target and did not return it, so the source
    // of the move stays gone.
    EXPECT_FALSE(fs::exists(at("moves/a.txt")));
}

TEST_F(ReplaceTest, WithoutSwappingOrWithoutATrashAReplaceStillEndsWithTheNewItemWhole)
{
    std::string why;
    auto volume = korvel::test::TmpfsMount::create(at("vol"), "8m", why);
    if (!volume)
        GTEST_SKIP() << why;
    // A file where the volume's trash would be: that volume has no Trash.
    std::ofstream(at("vol/.Trash-" + std::to_string(::getuid()))) << "not a trash";
    temp().make_dir("src/dir");
    temp().write_file("src/a.txt", "new a");
    temp().write_file("src/dir/inside.txt", "new inside");

    struct Case {
        char const* label;
        std::string destination;
        bool refuse_exchange;
        bool folder_source;
        bool trashed;
    };
    // `trashed` follows the volume alone: both rows on dst expect the old item in the Trash, the
    // three on vol do not. Refusing the swap must not change that result.
    Case const cases[] = {
        { "no swap, a file over a file", at("dst"), true, false, true },
        { "no swap, a folder over a file", at("dst"), true, true, true },
        { "no Trash, a file over a file", at("vol"), false, false, false },
        { "no Trash and no swap, a file over a file", at("vol"), true, false, false },
        { "no Trash and no swap, a folder over a file", at("vol"), true, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto source = c.folder_source ? at("src/dir") : at("src/a.txt");
        auto target = c.destination + (c.folder_source ? "/dir" : "/a.txt");
        fs::create_directories(c.destination);
        std::ofstream(target) << "old";
        faults::refuse_exchange(c.refuse_exchange);
        auto outcome = copy(source, c.destination);
        faults::refuse_exchange(false);
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty());
        EXPECT_EQ(digest(target), digest(source));
        EXPECT_EQ(part_names_in(c.destination), std::vector<std::string> { });
        if (c.trashed) {
            ASSERT_EQ(outcome.value().replaced.size(), 1u);
            EXPECT_EQ(read_file(outcome.value().replaced[0].token), "old");
            EXPECT_TRUE(outcome.value().replaced_removed.empty());
        } else {
            EXPECT_TRUE(outcome.value().replaced.empty());
            // With no Trash the old item cannot be put back, so it is listed by its path in
            // replaced_removed and not in replaced.
            EXPECT_EQ(outcome.value().replaced_removed, std::vector<std::string> { target });
        }
        fs::remove_all(target);
    }
}

// The child copies into `destination` and stops for good, mid-file, once it has told the parent.
[[noreturn]] void copy_until_told(JobKind kind, std::vector<std::string> sources, std::string const& destination, int tell)
{
    std::atomic<bool> cancel { false };
    TestReporter reporter;
    reporter.on_progress = [&](Progress const& progress) {
        // The name check keeps the small files that are copied first from setting this off, so the
        // child stops while big.bin is the current item and bytes are still to come.
        if (progress.done_bytes > 0 && progress.done_bytes < progress.total_bytes && progress.current == "big.bin") {
            char byte = 1;
            (void)::write(tell, &byte, 1);
            // pause returns after a handled signal, so the loop holds the child here until
            // SIGKILL. run never gets control back and cannot tidy up.
            while (true)
                ::pause();
        }
        // A pause after every other report lets the next one through at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    // Ask is enough here, since each case starts with an empty destination and nothing is in the
    // way.
    JobSpec spec { kind, std::move(sources), destination, ConflictPolicy::Ask };
    (void)run(spec, cancel, reporter);
    ::_exit(3);
}

TEST_F(ReplaceTest, AKilledCopyLeavesOnlyWholeFilesUnderRealNamesAndTheNextStartRemovesTheRest)
{
    // Set before the fork, so that the child keeps its records in the same folder where the
    // parent's remove_leftovers looks for them. The two processes share no memory, only what is on
    // disk.
    PartFolders::set_record_dir(at("parts"));
    temp().write_file("src/a.txt", "small and whole");
    temp().make_dir("src/tree");
    temp().write_file("src/tree/first.txt", "first");
    write_big_file(at("src/big.bin"));
    write_big_file(at("src/tree/big.bin"));
    temp().make_dir("dst");
    // /dev/shm is a tmpfs: another volume than the test's folder, so a move there copies.
    std::string other_volume = "/dev/shm/korvel-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string itself, so other_volume holds the
    // real path from here on.
    ASSERT_NE(::mkdtemp(other_volume.data()), nullptr);
    auto const tree_before = digest(at("src/tree"));

    struct Case {
        char const* label;
        JobKind kind;
        std::vector<std::string> sources;
        std::string destination;
        // A file is written unnamed where the file system allows, so a kill leaves nothing of it.
        bool unnamed_refused;
        // How many part names the kill leaves directly in the destination, and so how many
        // remove_leftovers must report. The folder rows expect 1 though the tree has two files, as
        // those lie inside the part.
        std::size_t parts;
    };
    Case const cases[] = {
        { "files", JobKind::Copy, { at("src/a.txt"), at("src/big.bin") }, at("dst"), false, 0 },
        { "files where unnamed files are refused", JobKind::Copy, { at("src/a.txt"), at("src/big.bin") }, at("dst"), true, 1 },
        { "a file moved to another volume", JobKind::Move, { at("src/big.bin") }, other_volume, false, 0 },
        { "a folder", JobKind::Copy, { at("src/tree") }, at("dst"), false, 1 },
        { "a folder moved to another volume", JobKind::Move, { at("src/tree") }, other_volume, false, 1 },
    };
    auto const big_before = digest(at("src/big.bin"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the fork, because the child gets a copy of the parent's memory and with it
        // this setting. The reset after the wait concerns the parent only.
        faults::refuse_unnamed(c.unnamed_refused);
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_ends[0]);
            // Does not return, so the child never runs the parent's checks or goes on with the
            // loop.
            copy_until_told(c.kind, c.sources, c.destination, pipe_ends[1]);
        }
        ::close(pipe_ends[1]);
        char byte = 0;
        // Waits for the child's byte. If the child ends first, the last write end closes and read
        // returns 0 instead of 1; this works only because the parent closed its own write end
        // above.
        auto got = ::read(pipe_ends[0], &byte, 1);
        ::close(pipe_ends[0]);
        ::kill(child, SIGKILL);
        // kill only sends the signal. After the wait the child is gone and can no longer change
        // the destination while it is checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        faults::refuse_unnamed(false);
        // Checked only now, so that a failure leaves no running child and no open pipe end behind.
        ASSERT_EQ(got, 1) << "the child ended before it was mid-copy";

        // Whatever has a real name is whole; the rest sits under part names.
        for (auto const& entry : fs::recursive_directory_iterator(c.destination)) {
            // The relative path begins with the top entry's name, so everything inside a part
            // folder is passed over along with it. What remains mirrors src: "a.txt" is compared
            // with src/a.txt.
            auto relative = fs::relative(entry.path(), c.destination).string();
            if (relative.starts_with(part_name_prefix) || entry.is_directory())
                continue;
            EXPECT_EQ(digest(entry.path().string()), digest(at("src/" + relative))) << relative;
        }
        // big.bin was unfinished when the child died, so neither it nor the tree that contains it
        // may have its real name yet.
        EXPECT_FALSE(fs::exists(c.destination + "/big.bin"));
        EXPECT_FALSE(fs::exists(c.destination + "/tree"));
        EXPECT_EQ(part_names_in(c.destination).size(), c.parts);
        // A move's source stays whole until all of it arrived.
        EXPECT_EQ(digest(at("src/tree")), tree_before);
        EXPECT_EQ(digest(at("src/big.bin")), big_before);

        EXPECT_EQ(PartFolders::remove_leftovers(), static_cast<int>(c.parts));
        EXPECT_EQ(part_names_in(c.destination), std::vector<std::string> { });
        // The records must go together with the parts they name.
        EXPECT_TRUE(fs::is_empty(at("parts")));
        // Clears the whole files too: the second row copies a.txt again and would otherwise meet
        // the one from the first. The folder is made anew under the same path, also on the other
        // volume.
        fs::remove_all(c.destination);
        fs::create_directories(c.destination);
    }
    fs::remove_all(other_volume);
}

}
}

namespace korvel::ops {
namespace {

TEST_F(ReplaceTest, AGivenUpCopyOfAReadOnlyTreeLeavesNoPart)
{
    // The modes are changed only after both files are written, since a user could not create
    // inner.txt in a folder with mode 0555. They are set back at the end, once the checks are
    // done.
    temp().write_file("src/tree/locked/inner.txt", "inner");
    temp().write_file("src/tree/secret", "unreadable");
    ::chmod(at("src/tree/locked").c_str(), 0555);
    ::chmod(at("src/tree/secret").c_str(), 0000);
    temp().write_file("dst/tree", "old file");
    // As a user: the copy's own read-only folder must not keep its part from being removed.
    korvel::test::run_with_file_permissions([&] {
        auto outcome = copy(at("src/tree"), at("dst"));
        ASSERT_OK(outcome);
        // One unreadable file gives up the whole folder: the error names the file, and the old
        // item stays. A failed ASSERT in here leaves only the lambda, so the checks and the chmod
        // calls after it still run.
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        EXPECT_EQ(outcome.value().errors[0].path, at("src/tree/secret"));
    });
    EXPECT_EQ(read_file(at("dst/tree")), "old file");
    EXPECT_TRUE(part_names_in(at("dst")).empty());
    ::chmod(at("src/tree/locked").c_str(), 0755);
    ::chmod(at("src/tree/secret").c_str(), 0600);
}

}
}
