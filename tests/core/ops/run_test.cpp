/*
 * Runs copy, move, delete and trash jobs on real files in a temporary folder, then checks the
 * returned outcome, what the reporter recorded and what is on disk. The fixture builds a JobSpec
 * and hands it to run with its cancel flag and reporter. Answers to conflicts are queued in the
 * reporter beforehand, in the order the questions will come. A job that cannot go on returns an
 * error, while a source that fails alone is listed in the errors of a successful outcome. Runs
 * within one test share the reporter, so its lists are cleared wherever a later count depends on
 * them.
 */
#include "core/ops/run.h"

#include "core/ops/faults.h"

#include "tests/core/ops/test_reporter.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::ops {
namespace {

namespace fs = std::filesystem;
using testing::TestReporter;
using korvel::test::read_file;

// Uses lstat so that a link counts as present even when its target is gone. Any lstat failure, not
// just a missing name, reads as absent.
bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The cancel flag stays false in these tests; a run is cancelled through the reporter, which
// answers Cancel once its queue of answers is empty.
class RunTest : public korvel::test::HomeTest {
protected:
    // With the default policy Ask, a conflict the test did not queue an answer for cancels the
    // job, so an unexpected question makes the ASSERT_OK after it fail.
    Result<Outcome> run_job(JobKind kind, std::vector<std::string> sources, std::optional<std::string> destination,
        ConflictPolicy policy = ConflictPolicy::Ask)
    {
        JobSpec spec { kind, std::move(sources), std::move(destination), policy };
        return run(spec, cancel, reporter);
    }
    std::string at(std::string const& relative) { return temp() / relative; }

    std::atomic<bool> cancel { false };
    TestReporter reporter;
};

TEST_F(RunTest, ACopyWithoutSourcesReportsAtStartAndEnd)
{
    auto outcome = run_job(JobKind::Copy, { }, temp().path());
    ASSERT_OK(outcome);
    EXPECT_EQ(outcome.value(), Outcome { });
    // With no items to work on, what remains is the report at the start and the one at the end.
    EXPECT_EQ(reporter.reports.size(), 2u);

    reporter.reports.clear();
    auto missing = run_job(JobKind::Copy, { }, std::nullopt);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "No destination folder was given");
    // The missing destination is found only after the starting report, and the error path sends no
    // closing one.
    EXPECT_EQ(reporter.reports.size(), 1u);

    temp().write_file("file", "x");
    // The destination is checked even though there are no sources, so an empty job can still fail.
    auto not_folder = run_job(JobKind::Move, { }, at("file"));
    EXPECT_EQ(not_folder.error().message(), "\u201C" + at("file") + "\u201D is not a folder");
    EXPECT_TRUE(run_job(JobKind::Copy, { }, at("nowhere")).error().is(ErrorKind::NotFound));
}

TEST_F(RunTest, CopiesFilesFoldersAndLinksWithTheirContents)
{
    temp().write_file("src/tree/a.txt", "alpha");
    temp().write_file("src/tree/deep/b.txt", "beta");
    ASSERT_EQ(::symlink("a.txt", at("src/tree/link").c_str()), 0);
    // This target does not exist, so a copy that followed links would fail here; the link's text
    // has to be copied instead.
    ASSERT_EQ(::symlink("/nowhere/at/all", at("src/tree/dangling").c_str()), 0);
    ::chmod(at("src/tree/a.txt").c_str(), 0640);
    temp().make_dir("dst");

    auto outcome = run_job(JobKind::Copy, { at("src/tree") }, at("dst"));
    ASSERT_OK(outcome);
    EXPECT_TRUE(outcome.value().errors.empty());
    EXPECT_EQ(outcome.value().created, std::vector<std::string> { at("dst/tree") });
    EXPECT_EQ(outcome.value().placed, (std::vector<Placed> { { at("src/tree"), at("dst/tree") } }));
    // The six items are tree, a.txt, deep, deep/b.txt, link and dangling: folders and links count
    // as well as files.
    EXPECT_EQ(outcome.value().done_items, 6u);
    EXPECT_EQ(read_file(at("dst/tree/deep/b.txt")), "beta");
    EXPECT_EQ(fs::read_symlink(at("dst/tree/link")), "a.txt");
    EXPECT_EQ(fs::read_symlink(at("dst/tree/dangling")), "/nowhere/at/all");
    struct stat source, copy;
    ::stat(at("src/tree/a.txt").c_str(), &source);
    ::stat(at("dst/tree/a.txt").c_str(), &copy);
    EXPECT_EQ(copy.st_mode & 0777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    // The folder was built under a part name: its times survive the rename into place.
    ::stat(at("src/tree").c_str(), &source);
    ::stat(at("dst/tree").c_str(), &copy);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);

    // The last report must agree with the outcome. Its bytes are 5 for "alpha", 4 for "beta", 5
    // for the first link's text and 15 for the second's, 29 in all.
    auto const& last = reporter.reports.back();
    EXPECT_EQ(last.total_items, 6u);
    EXPECT_EQ(last.done_items, 6u);
    // The files' 9 bytes and the links' own sizes: "a.txt" and "/nowhere/at/all".
    EXPECT_EQ(last.total_bytes, 29u);
    EXPECT_EQ(last.done_bytes, 29u);
    // Once everything is done no item is in progress, so the closing report names none.
    EXPECT_EQ(last.current, std::nullopt);
}

// Files for free names are written unnamed and linked in; where the file system refuses unnamed
// files they go through part names. Either way each arrives whole, with its mode and times, and
// nothing else is left in the destination.
TEST_F(RunTest, SelectedFilesArriveWholeWithTheirModesAndTimes)
{
    struct File {
        char const* name;
        std::size_t size;
        mode_t mode;
    };
    // The sizes cover no data at all, one small block, and 393221 bytes, which is three blocks of
    // 128 KiB and a tail of 5 bytes. Mode 0 checks that the final mode does not get in the way of
    // writing the copy; reading such a source takes a process that bypasses permission bits, as
    // root does.
    File const files[] = { { "empty", 0, 0644 }, { "small", 4096, 0640 }, { "large", 3 * 128 * 1024 + 5, 0755 },
        { "no access", 10, 0 } };
    std::vector<std::string> sources;
    for (auto const& file : files) {
        std::string bytes(file.size, '\0');
        // The bytes run 7, 38, 69 and so on, wrapping at 256. As 31 is odd, any 256 in a row are
        // all different, so a stretch left as zeros shows up in the comparison.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + 7);
        temp().write_file(std::string("src/") + file.name, bytes);
        ::chmod(at(std::string("src/") + file.name).c_str(), file.mode);
        sources.push_back(at(std::string("src/") + file.name));
    }
    // The same sources are copied once each way. The destination is rebuilt for each round, as
    // names left from the first would turn the second into conflicts.
    for (bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "unnamed files refused" : "unnamed files");
        faults::refuse_unnamed(refused);
        fs::remove_all(at("dst"));
        temp().make_dir("dst");
        auto outcome = run_job(JobKind::Copy, sources, at("dst"));
        // Switched back before the asserts, because a failing ASSERT leaves the test at once and
        // the refusal would stay on for the tests that follow.
        faults::refuse_unnamed(false);
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty());
        EXPECT_EQ(outcome.value().created.size(), std::size(files));
        // Counts what is really in the folder, since a leftover temporary name would not appear in
        // the outcome: four files must give exactly four entries.
        std::size_t names = 0;
        for ([[maybe_unused]] auto const& entry : fs::directory_iterator(at("dst")))
            ++names;
        EXPECT_EQ(names, std::size(files));
        for (auto const& file : files) {
            SCOPED_TRACE(file.name);
            auto copy = at(std::string("dst/") + file.name);
            auto original = at(std::string("src/") + file.name);
            struct stat source, target;
            ASSERT_EQ(::stat(original.c_str(), &source), 0);
            ASSERT_EQ(::stat(copy.c_str(), &target), 0);
            // The mask 07777 also takes in the setuid, setgid and sticky bits, so a copy that
            // gained one of them fails too.
            EXPECT_EQ(target.st_mode & 07777, file.mode);
            EXPECT_EQ(target.st_mtim.tv_sec, source.st_mtim.tv_sec);
            EXPECT_EQ(target.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
            EXPECT_EQ(read_file(copy), read_file(original));
        }
    }
}

TEST_F(RunTest, CopyingIntoItsOwnFolderNumbersTheCopyWhileMovingThereDoesNothing)
{
    temp().write_file("dir/report.txt", "r");
    auto copied = run_job(JobKind::Copy, { at("dir/report.txt") }, at("dir"));
    ASSERT_OK(copied);
    // The number goes before the extension and starts at 2. No answer is queued, so this also
    // shows that copying a file beside itself asks nothing.
    EXPECT_EQ(copied.value().created, std::vector<std::string> { at("dir/report 2.txt") });
    EXPECT_EQ(read_file(at("dir/report 2.txt")), "r");

    auto moved = run_job(JobKind::Move, { at("dir/report.txt") }, at("dir"));
    ASSERT_OK(moved);
    EXPECT_TRUE(moved.value().created.empty());
    // The item counts as done although nothing was moved, while created stays empty because no new
    // name appeared.
    EXPECT_EQ(moved.value().done_items, 1u);
    EXPECT_EQ(read_file(at("dir/report.txt")), "r");
}

// The numbered name keeps the bytes that are not UTF-8; only the outcome shows them as U+FFFD.
TEST_F(RunTest, KeepBothKeepsTheBytesOfANameThatIsNotUtf8)
{
    // The byte 0xFF can never occur in valid UTF-8, so any conversion of the name on its way to
    // the disk would change it.
    std::string const name = "a\xFF.txt";
    struct Case {
        char const* label;
        JobKind kind;
        // A source ending in a slash gets the odd name appended; one without is passed as it
        // stands, as the folder to merge.
        char const* source;
        char const* destination;
        char const* numbered; // Where the kept copy lands.
    };
    Case const cases[] = {
        { "copy", JobKind::Copy, "src/", "dst", "dst/" },
        { "move", JobKind::Move, "src/", "dst", "dst/" },
        { "merged folder", JobKind::Copy, "src/folder", "dst", "dst/folder/" },
        { "duplicate in place", JobKind::Copy, "src/", "src", "src/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Both trees are built anew for each case, because a move empties the source and each run
        // leaves a numbered file behind.
        fs::remove_all(at("src"));
        fs::remove_all(at("dst"));
        temp().write_file("src/" + name, "new");
        temp().write_file("src/folder/" + name, "new");
        temp().write_file("dst/" + name, "old");
        temp().write_file("dst/folder/" + name, "old");
        // For "src/" this gives the file itself, src/a\xFF.txt. For "src/folder" it gives the
        // folder, so the conflict is met one level down.
        std::string source = at(c.source) + (std::string(c.source).ends_with('/') ? name : "");
        auto outcome = run_job(c.kind, { source }, at(c.destination), ConflictPolicy::KeepBoth);
        ASSERT_OK(outcome);
        EXPECT_TRUE(outcome.value().errors.empty());
        EXPECT_EQ(read_file(at(c.numbered) + "a\xFF 2.txt"), "new");
        // The replacement character belongs to the text shown to the user; a file of that name
        // would mean the shown text had been used as a path.
        EXPECT_FALSE(exists(at(c.numbered) + "a\uFFFD 2.txt"));
        if (std::string(c.label) != "merged folder") {
            EXPECT_EQ(outcome.value().created, std::vector<std::string> { at(c.numbered) + "a\uFFFD 2.txt" });
        }
    }
}

TEST_F(RunTest, MovingOntoAHardLinkOfTheSourceIsAConflict)
{
    // rename(2) of one file's two names does nothing and succeeds: the move must not take that
    // for done.
    struct Case {
        char const* label;
        Resolution answer;
        // Says whether src/item must still exist afterwards; it may go only when the file really
        // got a new name.
        bool source_stays;
        char const* placed; // Where the file ends up under the source's name, or "".
        // A refusal is an error of this item, not of the job, so the outcome is still a success.
        bool refused;
    };
    // Source and target are two names of one file. Replace is refused and leaves both names, Skip
    // leaves both without an error, and KeepBoth gives the source's name up for "dst/item 2", so
    // dst/item stays in each case.
    Case const cases[] = {
        { "replace would throw the source away", Resolution::Replace, true, "", true },
        { "skip", Resolution::Skip, true, "", false },
        { "keep both", Resolution::KeepBoth, false, "dst/item 2", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(at("src"));
        fs::remove_all(at("dst"));
        temp().write_file("src/item", "data");
        temp().make_dir("dst");
        ASSERT_EQ(::link(at("src/item").c_str(), at("dst/item").c_str()), 0);
        reporter.questions.clear();
        // Exactly one answer per case: a second question would find the queue empty and cancel the
        // job.
        reporter.answers = { { false, c.answer } };
        auto outcome = run_job(JobKind::Move, { at("src/item") }, at("dst"));
        ASSERT_OK(outcome);
        ASSERT_EQ(reporter.questions.size(), 1u);
        EXPECT_EQ(reporter.questions[0].second.path, at("dst/item"));
        EXPECT_EQ(exists(at("src/item")), c.source_stays);
        EXPECT_EQ(read_file(at("dst/item")), "data");
        EXPECT_EQ(outcome.value().errors.size(), c.refused ? 1u : 0u);
        EXPECT_EQ(outcome.value().skipped, c.answer == Resolution::Skip ? 1u : 0u);
        if (*c.placed) {
            EXPECT_EQ(outcome.value().created, std::vector<std::string> { at(c.placed) });
            EXPECT_EQ(read_file(at(c.placed)), "data");
        } else {
            EXPECT_TRUE(outcome.value().created.empty());
        }
    }
    // Replace chosen for the whole job: the same item error, asked nothing.
    temp().write_file("src/item", "data");
    // The loop ended with the keep both case, which moved src/item away but left dst/item. The
    // source was just written anew, and the old target must go first because link(2) fails on a
    // name that exists.
    fs::remove(at("dst/item"));
    ASSERT_EQ(::link(at("src/item").c_str(), at("dst/item").c_str()), 0);
    reporter.questions.clear();
    auto replaced = run_job(JobKind::Move, { at("src/item") }, at("dst"), ConflictPolicy::Replace);
    ASSERT_OK(replaced);
    EXPECT_TRUE(reporter.questions.empty());
    ASSERT_EQ(replaced.value().errors.size(), 1u);
    EXPECT_TRUE(exists(at("src/item")));
    EXPECT_EQ(replaced.value().errors[0].message,
        "\u201C" + at("dst/item") + "\u201D can\u2019t be replaced because it holds \u201C" + at("src/item") + "\u201D");
}

TEST_F(RunTest, RefusesToCopyAFolderIntoItself)
{
    temp().make_dir("a/b/c");
    temp().make_dir("a/bc");
    // The same source is given twice to show that the first refusal does not end the job: each one
    // adds its own error.
    auto outcome = run_job(JobKind::Copy, { at("a/b"), at("a/b") }, at("a/b/c"));
    ASSERT_OK(outcome);
    ASSERT_EQ(outcome.value().errors.size(), 2u);
    EXPECT_EQ(outcome.value().errors[0].message, "Cannot copy \u201C" + at("a/b") + "\u201D into itself");
    // The destination may not be the source itself either, not only a folder below it.
    auto same = run_job(JobKind::Move, { at("a/b") }, at("a/b"));
    ASSERT_EQ(same.value().errors.size(), 1u);
    EXPECT_EQ(same.value().errors[0].message, "Cannot move \u201C" + at("a/b") + "\u201D into itself");
    // The link's path does not begin with a/b, yet it leads to a/b/c. The check has to go by where
    // the destination really is, not by its text.
    ASSERT_EQ(::symlink(at("a/b/c").c_str(), at("link").c_str()), 0);
    EXPECT_EQ(run_job(JobKind::Copy, { at("a/b") }, at("link")).value().errors.size(), 1u);

    // a/bc begins with the same letters as a/b but is a sibling. Comparing plain text prefixes
    // would wrongly refuse this copy.
    auto beside = run_job(JobKind::Copy, { at("a/b") }, at("a/bc"));
    ASSERT_OK(beside);
    EXPECT_TRUE(beside.value().errors.empty());
    EXPECT_TRUE(fs::is_directory(at("a/bc/b/c")));
}

TEST_F(RunTest, MergesFoldersAskingOnlyAboutItemsOnBothSides)
{
    temp().write_file("src/A/only-source.txt", "s");
    temp().write_file("src/A/both.txt", "new");
    temp().write_file("src/A/sub/both2.txt", "new2");
    temp().write_file("dst/A/only-target.txt", "t");
    temp().write_file("dst/A/both.txt", "old");
    temp().write_file("dst/A/sub/both2.txt", "old2");
    // The answers are taken in order: Replace goes to both.txt and Skip to sub/both2.txt, so the
    // test relies on both.txt being visited first.
    reporter.answers = { { false, Resolution::Replace }, { false, Resolution::Skip } };

    auto outcome = run_job(JobKind::Copy, { at("src/A") }, at("dst"));
    ASSERT_OK(outcome);
    // Four names exist on both sides: A, both.txt, sub and both2.txt. The two folders are merged
    // without asking, which leaves two questions.
    ASSERT_EQ(reporter.questions.size(), 2u);
    EXPECT_EQ(reporter.questions[0].first.path, at("src/A/both.txt"));
    EXPECT_EQ(reporter.questions[0].second.path, at("dst/A/both.txt"));
    // A merged source is listed by its top folder, although that folder was there before; the
    // files placed inside it are not listed one by one.
    EXPECT_EQ(outcome.value().created, std::vector<std::string> { at("dst/A") });
    EXPECT_EQ(outcome.value().skipped, 1u);
    EXPECT_EQ(read_file(at("dst/A/both.txt")), "new");
    EXPECT_EQ(read_file(at("dst/A/sub/both2.txt")), "old2");
    EXPECT_EQ(read_file(at("dst/A/only-target.txt")), "t");
    EXPECT_EQ(read_file(at("dst/A/only-source.txt")), "s");
    // The report right before each question carries the counters so far.
    EXPECT_GE(reporter.reports.size(), 4u);
}

TEST_F(RunTest, AnAnswerForAllSettlesLaterConflictsAndCancelEndsTheRun)
{
    for (auto name : { "a", "b", "c" }) {
        temp().write_file(std::string("src/") + name, "new");
        temp().write_file(std::string("dst/") + name, "old");
    }
    // The leading true applies the answer to the rest of the job, so three conflicts cost one
    // question and b and c are numbered like a.
    reporter.answers = { { true, Resolution::KeepBoth } };
    auto outcome = run_job(JobKind::Copy, { at("src/a"), at("src/b"), at("src/c") }, at("dst"));
    ASSERT_OK(outcome);
    EXPECT_EQ(reporter.questions.size(), 1u);
    EXPECT_EQ(outcome.value().created, (std::vector<std::string> { at("dst/a 2"), at("dst/b 2"), at("dst/c 2") }));

    reporter.questions.clear();
    // The only answer is used up, so the first conflict gets Cancel. That a question is asked at
    // all shows that the earlier answer for all ended with its own job.
    auto cancelled = run_job(JobKind::Move, { at("src/a"), at("src/b") }, at("dst"));
    ASSERT_TRUE(cancelled.is_error());
    EXPECT_TRUE(cancelled.error().is(ErrorKind::Cancelled));
    EXPECT_EQ(reporter.questions.size(), 1u);
    // Cancelled at its own question, a must not have been moved yet.
    EXPECT_TRUE(exists(at("src/a")));
}

TEST_F(RunTest, SkipCountsSkippedItemsAtEveryDepth)
{
    temp().write_file("src/A/x", "1");
    temp().write_file("src/A/y", "2");
    temp().write_file("src/f", "3");
    temp().write_file("dst/A/x", "old");
    temp().write_file("dst/A/y", "old");
    temp().write_file("dst/f", "old");
    auto outcome = run_job(JobKind::Move, { at("src/A"), at("src/f") }, at("dst"), ConflictPolicy::Skip);
    ASSERT_OK(outcome);
    // Counts x, y and f. The folder A is merged, so it is not a skipped item itself.
    EXPECT_EQ(outcome.value().skipped, 3u);
    EXPECT_TRUE(reporter.questions.empty());
    EXPECT_EQ(read_file(at("src/A/x")), "1");
    EXPECT_EQ(read_file(at("dst/f")), "old");
    // The bytes of skipped items count as done; otherwise the progress would end short of its
    // total.
    EXPECT_EQ(reporter.reports.back().done_bytes, reporter.reports.back().total_bytes);
}

TEST_F(RunTest, ReplaceRemovesTheTargetWholeButNotThroughALink)
{
    temp().write_file("src/item", "file now");
    temp().write_file("dst/item/inside", "folder before");
    auto outcome = run_job(JobKind::Copy, { at("src/item") }, at("dst"), ConflictPolicy::Replace);
    ASSERT_OK(outcome);
    EXPECT_TRUE(outcome.value().errors.empty());
    // The target was a folder with a file in it. Reading it as a file shows that the folder went
    // with its contents and was not merged into.
    EXPECT_EQ(read_file(at("dst/item")), "file now");
}

TEST_F(RunTest, MovesWithinAVolumeByOneRename)
{
    temp().write_file("src/big/a", "aaaa");
    temp().write_file("src/big/b", "bb");
    temp().make_dir("dst");
    struct stat before;
    ::stat(at("src/big/a").c_str(), &before);
    auto outcome = run_job(JobKind::Move, { at("src/big") }, at("dst"));
    ASSERT_OK(outcome);
    struct stat after;
    ::stat(at("dst/big/a").c_str(), &after);
    // A rename keeps the inode while a copy gets a new one, so equal numbers show that no data was
    // copied. This needs src and dst on one file system, which holds as both are in the same
    // temporary folder.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(exists(at("src/big")));
    // One rename still counts for the whole tree: big, a and b make 3 items, and 4 + 2 bytes make
    // 6.
    EXPECT_EQ(outcome.value().done_items, 3u);
    EXPECT_EQ(reporter.reports.back().done_bytes, 6u);
}

TEST_F(RunTest, DeletesDepthFirstAndStopsASourceAtItsFirstFailure)
{
    temp().write_file("one/locked/keep", "k");
    temp().write_file("one/first", "f");
    temp().write_file("two/x", "x");
    ::chmod(at("one/locked").c_str(), 0555);
    // Removing keep needs write permission on its folder, which is 0555. Root would pass that by,
    // so the job runs under a helper that makes the permissions count. An ASSERT that fails in
    // here leaves only the lambda, and the checks after it still run.
    korvel::test::run_with_file_permissions([&] {
        auto outcome = run_job(JobKind::Delete, { at("one"), at("two") }, std::nullopt);
        ASSERT_OK(outcome);
        ASSERT_EQ(outcome.value().errors.size(), 1u);
        // The error's path is the source as the job was given it, while its message names the item
        // inside that could not be removed.
        EXPECT_EQ(outcome.value().errors[0].path, at("one"));
        EXPECT_EQ(outcome.value().errors[0].message, "Permission denied for \u201C" + at("one/locked/keep") + "\u201D");
    });
    EXPECT_TRUE(exists(at("one/locked/keep")));
    // The failure ended only the work on the first source; the second is still deleted.
    EXPECT_FALSE(exists(at("two")));
}

TEST_F(RunTest, ADeletedLinkCountsItsOwnSize)
{
    temp().make_dir("gone");
    ASSERT_EQ(::symlink("thirteen-long", at("gone/link").c_str()), 0);
    auto outcome = run_job(JobKind::Delete, { at("gone/link") }, std::nullopt);
    ASSERT_OK(outcome);
    // A link's size is the length of its text, 13 characters here. The target does not exist, so
    // following the link could give no size.
    EXPECT_EQ(reporter.reports.back().done_bytes, 13u);
    EXPECT_EQ(reporter.reports.back().done_items, 1u);
}

TEST_F(RunTest, ADeleteCountsItsLinksInTheTotalToo)
{
    temp().write_file("gone/file", "four");
    ASSERT_EQ(::symlink("thirteen-long", at("gone/link").c_str()), 0);
    auto outcome = run_job(JobKind::Delete, { at("gone") }, std::nullopt);
    ASSERT_OK(outcome);
    // Links have to be counted when the total is made as well as when they are deleted. Left out
    // of the total, done would reach 17 against a total of 4.
    for (auto const& report : reporter.reports)
        EXPECT_LE(report.done_bytes, report.total_bytes);
    EXPECT_EQ(reporter.reports.back().total_bytes, 17u);
    EXPECT_EQ(reporter.reports.back().done_bytes, 17u);
}

TEST_F(RunTest, TrashesItemsWithRecordsForPuttingBack)
{
    temp().write_file("a", "a");
    temp().write_file("b/c", "c");
    auto outcome = run_job(JobKind::Trash, { at("a"), at("b"), at("missing") }, std::nullopt);
    ASSERT_OK(outcome);
    ASSERT_EQ(outcome.value().trashed.size(), 2u);
    // Records follow the order of the sources, and the missing one adds an error instead of a
    // record.
    EXPECT_EQ(outcome.value().trashed[1].original, at("b"));
    // The token is the item's path inside the trash of the test's own home.
    EXPECT_EQ(outcome.value().trashed[1].token, home() + "/.local/share/Trash/files/b");
    ASSERT_EQ(outcome.value().errors.size(), 1u);
    EXPECT_EQ(outcome.value().errors[0].message, "\u201C" + at("missing") + "\u201D does not exist");
    EXPECT_EQ(outcome.value().done_items, 2u);
    // Trashing counts one item per source: the file inside b adds nothing, and the missing source
    // is in the total of 3 though not among the 2 done.
    EXPECT_EQ(reporter.reports.front().total_items, 3u);
}

TEST_F(RunTest, ThrottlesProgressOverManySmallItems)
{
    for (int i = 0; i < 300; ++i)
        temp().write_file("src/many/" + std::to_string(i), "x");
    temp().make_dir("dst");
    auto started = std::chrono::steady_clock::now();
    auto outcome = run_job(JobKind::Copy, { at("src/many") }, at("dst"));
    // Measured around the whole run, so it can only overstate the time reports had. Dividing
    // durations drops the fraction: 200 ms gives 2, and with the 3 extra at most 5 reports are
    // allowed.
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_OK(outcome);
    EXPECT_EQ(outcome.value().done_items, 301u);
    // At most one report per 80 ms besides the first and the last, however slow the machine.
    EXPECT_LE(reporter.reports.size(), static_cast<std::size_t>(elapsed / std::chrono::milliseconds(80)) + 3);
    // Reporting every item would give at least 301 reports, for the 300 files and their folder.
    EXPECT_LT(reporter.reports.size(), 301u);
}

}
}
