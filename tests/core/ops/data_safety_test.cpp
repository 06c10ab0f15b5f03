// Faults that must never cost the user's bytes: each test checks the source (or an outside
// folder) is whole afterwards.
#include "core/ops/run.h"

#include "tests/core/ops/test_reporter.h"
#include "tests/support/other_device.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korvel::ops {
namespace {

namespace fs = std::filesystem;
using korvel::test::read_file;
using korvel::test::OtherDevice;
using testing::TestReporter;

// Uses lstat, so a link counts as existing even when its target is gone. A failure of the call for
// another reason, such as a folder that may not be searched, also reads as absent.
bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The explicit length 5 is what keeps the tail: built from a plain C string, the suffix would end
// at its first byte, the NUL, and add nothing.
std::string with_nul(std::string const& path) { return path + std::string("\0tail", 5); }

void write_large_file(std::string const& path, std::size_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1024 * 1024, 'k');
    for (std::size_t i = 0; i < megabytes; ++i) {
        // Marks each megabyte with its own letter, a, b, c and so on, starting over after 26, so
        // neighbouring chunks are not identical.
        chunk[0] = static_cast<char>('a' + i % 26);
        out << chunk;
    }
}

// Runs jobs against the temporary tree with one cancel flag and one reporter per test. Both
// outlive a single run, so a test that runs several jobs must reset the flag, the callbacks and
// the recorded questions itself. A failed Result means the job as a whole stopped, as on
// cancelling; trouble with single items is collected in the Outcome's errors while the job itself
// still succeeds.
class DataSafetyTest : public korvel::test::HomeTest {
protected:
    Result<Outcome> run_job(JobKind kind, std::vector<std::string> sources, std::optional<std::string> destination,
        ConflictPolicy policy = ConflictPolicy::Ask)
    {
        JobSpec spec { kind, std::move(sources), std::move(destination), policy };
        return run(spec, cancel, reporter);
    }
    std::string at(std::string const& relative) { return temp() / relative; }

    // Atomic, and handed to the job for its whole run, so a reporter callback can set it while the
    // copy is under way.
    std::atomic<bool> cancel { false };
    TestReporter reporter;
};

TEST_F(DataSafetyTest, ACrossDeviceMoveKeepsASourceWhoseChildCouldNotBeRead)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    temp().write_file("src/photos/readable.jpg", "fine");
    temp().write_file("src/photos/secret.jpg", "unreadable");
    ::chmod(at("src/photos/secret.jpg").c_str(), 0000);
    // Mode 0000 does not stop a privileged process from reading, so the job has to run where
    // permission bits count.
    korvel::test::run_with_file_permissions([&] {
        auto outcome = run_job(JobKind::Move, { at("src/photos") }, other.path());
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        EXPECT_EQ(outcome.value().errors[0].path, at("src/photos/secret.jpg"));
        // The item still counts as placed, but its source is left whole.
        EXPECT_EQ(outcome.value().created, std::vector<std::string> { other / "photos" });
    });
    ::chmod(at("src/photos/secret.jpg").c_str(), 0600);
    // These reads work because the mode was restored just before. The readable file is in both
    // places: one failed child keeps the entire source folder, including what was already copied.
    EXPECT_EQ(read_file(at("src/photos/secret.jpg")), "unreadable");
    EXPECT_EQ(read_file(at("src/photos/readable.jpg")), "fine");
    EXPECT_EQ(read_file(other / "photos/readable.jpg"), "fine");
}

TEST_F(DataSafetyTest, ACrossDeviceMoveWhoseSourceCannotBeRemovedNamesTheSource)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    // With mode 0555 the inner folder can be listed and its file read, so the copy completes, but
    // removing "keep" needs write permission on "locked" and fails.
    temp().write_file("src/tree/locked/keep", "kept");
    ::chmod(at("src/tree/locked").c_str(), 0555);
    korvel::test::run_with_file_permissions([&] {
        auto outcome = run_job(JobKind::Move, { at("src/tree") }, other.path());
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        // The message names the moved item, src/tree, although the removal fails deeper down at
        // locked/keep.
        EXPECT_EQ(outcome.value().errors[0].message, "Permission denied for \u201C" + at("src/tree") + "\u201D");
    });
    ::chmod(at("src/tree/locked").c_str(), 0755);
    EXPECT_EQ(read_file(at("src/tree/locked/keep")), "kept");
    EXPECT_EQ(read_file(other / "tree/locked/keep"), "kept");
}

TEST_F(DataSafetyTest, ACrossDeviceMoveCopiesThenRemovesAndRefusesSpecialFiles)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    temp().write_file("src/docs/a.txt", "a");
    temp().write_file("src/plain.txt", "p");
    // A pipe has no contents to copy, so it is the child that makes src/docs fail.
    ASSERT_EQ(::mkfifo(at("src/docs/pipe").c_str(), 0600), 0);
    auto outcome = run_job(JobKind::Move, { at("src/docs"), at("src/plain.txt") }, other.path());
    ASSERT_OK(outcome);
    ASSERT_EQ(outcome.value().errors.size(), 1u);
    EXPECT_EQ(outcome.value().errors[0].path, at("src/docs/pipe"));
    // The two sources are judged separately. The folder with the pipe stays complete, a.txt
    // included, while plain.txt is copied and then removed from its old place.
    EXPECT_TRUE(exists(at("src/docs/pipe")));
    EXPECT_EQ(read_file(at("src/docs/a.txt")), "a");
    EXPECT_FALSE(exists(at("src/plain.txt")));
    EXPECT_EQ(read_file(other / "plain.txt"), "p");
}

// A source that changes while it is moved to another device is no longer the item that was
// copied: it stays where it was, beside its copy.
TEST_F(DataSafetyTest, ACrossDeviceMoveKeepsASourceThatChangedWhileItWasCopied)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    for (bool folder : { false, true }) {
        std::string const name = folder ? "photos" : "large.bin";
        SCOPED_TRACE(name);
        auto item = at("src/" + name);
        temp().make_dir(folder ? "src/photos" : "src");
        // Sixteen megabytes are enough for several progress reports, which gives the callback a
        // moment in the middle of the copy to change the source.
        write_large_file(folder ? item + "/large.bin" : item, 16);
        struct stat was { };
        ASSERT_EQ(::lstat(item.c_str(), &was), 0);
        // Compares the change time in seconds and nanoseconds with the one taken before the job.
        // Appending to a file moves that file's change time; for a folder it is the new entry
        // late.txt that does so.
        auto moved_on = [&] {
            struct stat now { };
            ::lstat(item.c_str(), &now);
            return now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec;
        };
        bool changed = false;
        reporter.on_progress = [&](Progress const& progress) {
            // The first report is followed by a pause, so that the next chunk reports at once.
            if (progress.done_bytes == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Makes the change a single time. While no bytes are done the left side decides and
            // the flag stays false; the first report with bytes sets it and gets false back, so it
            // goes on; later reports get true and return.
            if (progress.done_bytes == 0 || std::exchange(changed, true))
                return;
            // Changed until the change time shows it, which moves on in the clock's ticks.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // A write in the same clock tick as the recorded time would leave the change time
            // equal, so the write is repeated every two milliseconds. The ten-second deadline
            // keeps a file system with unmoving times from hanging the test.
            do {
                if (folder)
                    std::ofstream(item + "/late.txt") << "late";
                else
                    std::ofstream(item, std::ios::app) << "more";
                if (!moved_on())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } while (!moved_on() && std::chrono::steady_clock::now() < deadline);
        };
        auto outcome = run_job(JobKind::Move, { item }, other.path());
        ASSERT_OK(outcome);
        ASSERT_TRUE(changed);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        EXPECT_EQ(outcome.value().errors[0].path, item);
        EXPECT_EQ(outcome.value().errors[0].message,
            "\u201C" + item + "\u201D changed while it was being moved, so it was copied and kept");
        EXPECT_TRUE(exists(other / name));
        // Reopening late.txt truncates it, so it holds "late" once however often the loop ran. The
        // file is appended to on each pass, so only growth beyond 16 MiB can be expected.
        if (folder)
            EXPECT_EQ(read_file(item + "/late.txt"), "late");
        else
            EXPECT_GT(fs::file_size(item), 16u * 1024 * 1024);
    }
}

TEST_F(DataSafetyTest, CancellingInTheMiddleOfALargeFileLeavesNoPartialTarget)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    temp().make_dir("src");
    write_large_file(at("src/large.bin"), 48);
    auto const size = fs::file_size(at("src/large.bin"));
    temp().make_dir("dst");
    struct Case {
        char const* label;
        std::string destination;
    };
    // The order matters little to the job but both rounds use the same source file, so each must
    // leave it in place for the next.
    Case const cases[] = { { "same volume", at("dst") }, { "other volume", other.path() } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        cancel = false;
        bool saw_middle = false;
        // The callback refers to this round's saw_middle, so it is installed afresh in each round.
        // The move below uses it as well.
        reporter.on_progress = [&](Progress const& progress) {
            // The first report is followed by a pause, so that the next chunk reports at once.
            if (progress.done_bytes == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Both ends are excluded: at zero nothing has been written yet, and at the total there
            // is no partial file left to stop.
            if (progress.done_bytes > 0 && progress.done_bytes < progress.total_bytes) {
                saw_middle = true;
                cancel = true;
            }
        };
        auto target = c.destination + "/large.bin";
        auto result = run_job(JobKind::Copy, { at("src/large.bin") }, c.destination);
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
        EXPECT_TRUE(saw_middle);
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(fs::file_size(at("src/large.bin")), size);

        // The flag is still set from the cancelled copy and would stop the move before it began.
        cancel = false;
        saw_middle = false;
        auto moved = run_job(JobKind::Move, { at("src/large.bin") }, c.destination);
        if (c.destination == at("dst")) {
            // On one volume a move is a rename: nothing in the middle to stop, the file arrives whole.
            ASSERT_OK(moved);
            EXPECT_FALSE(saw_middle);
            EXPECT_FALSE(exists(at("src/large.bin")));
            EXPECT_EQ(fs::file_size(target), size);
            // Puts the file back, because the round for the other volume needs it as its source.
            fs::rename(target, at("src/large.bin"));
            continue;
        }
        // Between devices the move has to copy the bytes, so it passes through the middle and is
        // cancelled there. The source may be removed only after a complete copy, hence its full
        // size here.
        ASSERT_TRUE(moved.is_error());
        EXPECT_TRUE(moved.error().is(ErrorKind::Cancelled));
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(fs::file_size(at("src/large.bin")), size);
    }
}

TEST_F(DataSafetyTest, AFullVolumeFailsTheItemAndKeepsTheSource)
{
    std::string why;
    auto full = korvel::test::TmpfsMount::create(at("full"), "1m", why);
    if (!full)
        GTEST_SKIP() << why;
    temp().make_dir("src");
    // Each file is 3 MiB and the volume holds 1 MiB, so neither can fit, even alone.
    write_large_file(at("src/big.bin"), 3);
    temp().write_file("src/folder/big2.bin", std::string(3 * 1024 * 1024, 'z'));
    for (auto kind : { JobKind::Copy, JobKind::Move }) {
        auto outcome = run_job(kind, { at("src/big.bin"), at("src/folder") }, at("full"));
        ASSERT_OK(outcome);
        // One error per item: after the first runs out of space the job still tries the second,
        // and the Outcome reports both.
        ASSERT_EQ(outcome.value().errors.size(), 2u);
        EXPECT_NE(outcome.value().errors[0].message.find("No space left on device"), std::string::npos)
            << outcome.value().errors[0].message;
        EXPECT_FALSE(exists(at("full/big.bin")));
        EXPECT_FALSE(exists(at("full/folder/big2.bin")));
        EXPECT_EQ(fs::file_size(at("src/big.bin")), 3u * 1024 * 1024);
        EXPECT_EQ(fs::file_size(at("src/folder/big2.bin")), 3u * 1024 * 1024);
        // The folder itself may have been created although its file did not fit. Clearing it lets
        // the Move round begin with the same empty volume as the Copy round.
        fs::remove_all(at("full/folder"));
    }
}

TEST_F(DataSafetyTest, ReplaceNeverDeletesATargetThatHoldsTheSource)
{
    // Placing top/x/x in top gives the target top/x, which is the folder holding the source.
    // Removing that target to make room would delete the source before it could be placed.
    temp().write_file("top/x/x", "the source");
    for (auto kind : { JobKind::Copy, JobKind::Move }) {
        auto outcome = run_job(kind, { at("top/x/x") }, at("top"), ConflictPolicy::Replace);
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        EXPECT_EQ(read_file(at("top/x/x")), "the source");
    }
    // The refusal must also hold when replacing comes as the reporter's answer under the Ask
    // policy, not from the job's own policy.
    reporter.answers = { { false, Resolution::Replace } };
    auto asked = run_job(JobKind::Move, { at("top/x/x") }, at("top"));
    ASSERT_OK(asked);
    EXPECT_EQ(asked.value().errors.size(), 1u);
    EXPECT_EQ(read_file(at("top/x/x")), "the source");
}

TEST_F(DataSafetyTest, LinksToAnOutsideFolderAreNeverFollowed)
{
    temp().write_file("canary/precious.txt", "precious");
    auto const canary = at("canary");
    temp().make_dir("src/tree");
    ASSERT_EQ(::symlink(canary.c_str(), at("src/tree/link").c_str()), 0);
    temp().make_dir("dst");

    // The link inside the tree is copied as a link, so nothing of the outside folder is read or
    // duplicated.
    auto copied = run_job(JobKind::Copy, { at("src/tree") }, at("dst"));
    ASSERT_OK(copied);
    EXPECT_TRUE(fs::is_symlink(at("dst/tree/link")));

    // A target that is a link to a folder is in the way, never merged into.
    temp().make_dir("src2/canary-named");
    // Has the same name as the file in the outside folder, so a merge through the link would
    // overwrite "precious" with "intruder" and show up in the final check.
    temp().write_file("src2/canary-named/precious.txt", "intruder");
    ASSERT_EQ(::symlink(canary.c_str(), at("dst/canary-named").c_str()), 0);
    auto replaced = run_job(JobKind::Copy, { at("src2/canary-named") }, at("dst"), ConflictPolicy::Replace);
    ASSERT_OK(replaced);
    EXPECT_TRUE(replaced.value().errors.empty());
    EXPECT_FALSE(fs::is_symlink(at("dst/canary-named")));

    // Covers a link met while deleting a tree and a link given directly as the item. In both cases
    // the link goes and its target stays.
    auto deleted = run_job(JobKind::Delete, { at("dst/tree"), at("src/tree/link") }, std::nullopt);
    ASSERT_OK(deleted);
    EXPECT_TRUE(deleted.value().errors.empty());
    EXPECT_FALSE(exists(at("dst/tree")));
    EXPECT_EQ(read_file(canary + "/precious.txt"), "precious");
    // Exactly one entry means that nothing was added to the outside folder either, which the
    // content check alone would not show.
    EXPECT_EQ(std::distance(fs::directory_iterator(canary), fs::directory_iterator()), 1);
}

// Sorted because a directory iterator returns entries in no specified order, and the callers
// compare whole lists.
std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DataSafetyTest, ALinkSwappedInForADestinationFolderLeadsNothingOutside)
{
    struct Case {
        char const* label;
        JobKind kind;
        char const* swapped; // The destination folder that another program swaps for a link.
    };
    Case const cases[] = {
        { "copy, merged folder", JobKind::Copy, "box" },
        { "move, merged folder", JobKind::Move, "box" },
        { "copy, destination", JobKind::Copy, "" },
        { "move, destination", JobKind::Move, "" },
    };
    int round = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round gets its own tree, so links and renamed folders from one case cannot affect
        // the next.
        auto const base = "round" + std::to_string(++round) + "/";
        for (auto name : { "a", "b", "c" }) {
            temp().write_file(base + "src/box/" + name, std::string("new ") + name);
            temp().write_file(base + "dst/box/" + name, std::string("old ") + name);
        }
        temp().make_dir(base + "outside");
        // With "box" this is dst/box, the folder being merged into; with the empty string it is
        // dst, the job's destination itself.
        auto const swapped = std::string(at(base + "dst")) + (*c.swapped ? std::string("/") + c.swapped : "");
        // At the first question, the folder is renamed aside and a link to the outside folder
        // takes its name: whatever the job puts in later must still go into the real folder.
        reporter.on_conflict = [&, swapped](Entry const&, Entry const&) {
            // The callback runs for each question, and the renamed folder marks that the swap is
            // done. Without this check a second question would rename the link.
            if (exists(swapped + ".aside"))
                return;
            ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".aside").c_str()), 0);
            ASSERT_EQ(::symlink(at(base + "outside").c_str(), swapped.c_str()), 0);
        };
        // Three answers for the three files that collide, a, b and c. The two box folders merge
        // without a question of their own, which the count of three below confirms.
        reporter.answers = { { false, Resolution::KeepBoth }, { false, Resolution::KeepBoth }, { false, Resolution::KeepBoth } };
        auto outcome = run_job(c.kind, { at(base + "src/box") }, at(base + "dst"));
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty());
        EXPECT_EQ(reporter.questions.size(), 3u);
        reporter.questions.clear();
        EXPECT_TRUE(names_in(at(base + "outside")).empty());
        // After the swap the real folder has to be found by its new name: dst/box.aside if box was
        // swapped, or dst.aside/box if the whole destination was.
        auto const real_box = *c.swapped ? swapped + ".aside" : swapped + ".aside/box";
        // Keeping both leaves the old file its name and gives the new one a " 2". All six in the
        // real folder show that the files placed after the swap landed there too.
        EXPECT_EQ(names_in(real_box), (std::vector<std::string> { "a", "a 2", "b", "b 2", "c", "c 2" }));
        EXPECT_EQ(read_file(real_box + "/a 2"), "new a");
        EXPECT_EQ(read_file(real_box + "/a"), "old a");
        EXPECT_EQ(exists(at(base + "src/box")), c.kind == JobKind::Copy);
    }
}

TEST_F(DataSafetyTest, FoldersThatMayBeWrittenButNotListedStillTakeItems)
{
    temp().write_file("src/box/new.txt", "new");
    temp().write_file("drop/file.txt", "from a folder that cannot be listed");
    temp().make_dir("dst/box");
    // Drop boxes: each folder may be written in and passed through, but not listed.
    for (auto folder : { "dst", "dst/box", "drop" })
        ::chmod(at(folder).c_str(), 0333);
    // Mode 0333 makes opening a folder for reading fail, while creating and reaching entries by
    // name still works. The job must therefore not depend on read access to the destination, the
    // merged folder or the source's parent.
    korvel::test::run_with_file_permissions([&] {
        auto outcome = run_job(JobKind::Copy, { at("src/box"), at("drop/file.txt") }, at("dst"));
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty()) << outcome.value().errors[0].message;
    });
    for (auto folder : { "dst", "dst/box", "drop" })
        ::chmod(at(folder).c_str(), 0755);
    EXPECT_EQ(read_file(at("dst/box/new.txt")), "new");
    EXPECT_EQ(read_file(at("dst/file.txt")), "from a folder that cannot be listed");
}

TEST_F(DataSafetyTest, AFolderIsNotCopiedIntoASecondNameOfItself)
{
    temp().write_file("src/inside/file", "f");
    temp().make_dir("alias");
    // A bind mount names the same folder by another path that no link resolves.
    if (::mount(at("src").c_str(), at("alias").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not permitted here: " << std::strerror(errno);
    // The destination alias/inside is really src/inside. No comparison of path text shows that, so
    // the job has to recognise the folder by its identity on disk.
    auto outcome = run_job(JobKind::Copy, { at("src") }, at("alias/inside"));
    ::umount2(at("alias").c_str(), MNT_DETACH);
    // Checked only after the unmount, so that a failing assertion cannot leave the bind mount
    // behind.
    ASSERT_OK(outcome);
    ASSERT_EQ(outcome.value().errors.size(), 1u);
    EXPECT_EQ(outcome.value().errors[0].message, "Cannot copy \u201C" + at("src") + "\u201D into itself");
    EXPECT_FALSE(exists(at("src/inside/src")));
}

TEST_F(DataSafetyTest, PathsWithNulAreRefusedBeforeAnySystemCall)
{
    temp().write_file("keep", "kept");
    temp().make_dir("dst");
    // A system call would stop at the NUL and see the path of the real file "keep". If such a path
    // got through, Delete or Trash would hit a file that was not named.
    auto const nul_path = with_nul(at("keep"));
    for (auto kind : { JobKind::Delete, JobKind::Trash, JobKind::Copy, JobKind::Move }) {
        auto outcome = run_job(kind, { nul_path }, at("dst"));
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        EXPECT_NE(outcome.value().errors[0].message.find("file name contained an unexpected NUL byte"), std::string::npos);
    }
    // A bad source fails only its own item, but a bad destination leaves nowhere to put anything,
    // so the whole job returns an error.
    auto to_nul = run_job(JobKind::Copy, { at("keep") }, with_nul(at("dst")));
    ASSERT_TRUE(to_nul.is_error());
    EXPECT_EQ(read_file(at("keep")), "kept");
    EXPECT_FALSE(exists(at("dst/keep")));
}

TEST_F(DataSafetyTest, DeleteAndTrashTakeOnlyAbsolutePathsEndingInAName)
{
    temp().write_file("dir/keep", "kept");
    // Makes the relative name "keep" point at the real file, so accepting it would visibly delete
    // the file.
    ASSERT_EQ(::chdir(at("dir").c_str()), 0);
    for (auto kind : { JobKind::Delete, JobKind::Trash }) {
        // Three ways to be refused: a relative path, an absolute one ending in "..", and the root,
        // which has no last name.
        auto outcome = run_job(kind, { "keep", at("dir/keep") + "/..", "/" }, std::nullopt);
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 3u);
        EXPECT_EQ(outcome.value().errors[0].message, "\u201Ckeep\u201D is not a valid name");
    }
    // Steps out of the temporary folder, since the working directory is shared by the whole
    // process and would otherwise stay there after the test.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(read_file(at("dir/keep")), "kept");
}

}
}
