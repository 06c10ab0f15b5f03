/*
 * Runs whole copies and moves through run_transfer on real temporary folders, with a LocalFs on
 * each side, and checks the path helpers and the local swap beside it. The fixture's run() builds
 * the sides and the job, waits for the result, and lends one reporter and one cancel flag to each
 * run of a test. Answers to conflict questions must be queued before the run; questions and
 * progress reports are read from the reporter after it. DoctoredFs takes the source side where a
 * listing or a read has to misbehave. A run can succeed and still carry errors for single items,
 * so tests look at the result, its error list and the disk.
 */
#include "core/transfer/is_inside.h"
#include "core/transfer/transfer.h"

#include "core/local/local_fs.h"
#include "tests/core/ops/test_reporter.h"
#include "tests/core/transfer/doctored_fs.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::transfer {
namespace {

using ops::ConflictPolicy;
using ops::JobKind;
using ops::Resolution;
namespace fs = std::filesystem;

TEST(IsInside, ComparesByTextWithEitherSeparator)
{
    struct Row {
        char const* candidate;
        char const* folder;
        bool inside;
    };
    Row const rows[] = {
        { "sftp://h/a", "sftp://h/a", true },
        { "sftp://h/a/b", "sftp://h/a", true },
        { "sftp://h/a/b", "sftp://h/a/", true },
        { "sftp://h/a\\b", "sftp://h/a", true },
        { "sftp://h/ab", "sftp://h/a", false },
        { "sftp://h/a", "sftp://h/a/b", false },
        { "/x", "/", true },
        { "/x", "//", true },
        { "x", "/", false },
    };
    for (auto const& row : rows)
        EXPECT_EQ(is_inside(row.candidate, row.folder), row.inside) << row.candidate << " in " << row.folder;
}

TEST(IsPlainName, RefusesWhatCouldClimbOrDescend)
{
    // The explicit length 3 keeps the zero byte and the "b" after it. Built from the bare literal,
    // the string would end at "a", which is a plain name.
    for (auto const& name : std::vector<std::string> { "", ".", "..", "a/b", "../x", std::string("a\0b", 3) })
        EXPECT_FALSE(is_plain_name(name)) << name;
    // Only the exact names "." and ".." are special, so "..." passes. A backslash passes too,
    // although is_inside takes it for a separator: in a local file name it is an ordinary
    // character.
    for (std::string name : { "a", "  ", "...", "a\\b", ".hidden" })
        EXPECT_TRUE(is_plain_name(name)) << name;
}

// A home of its own: a Replace on the local disk sends the old item to its Trash.
class TransferTest : public test::HomeTest {
protected:
    std::string at(std::string const& relative) { return temp / relative; }

    // Two local sides: as two machines (`same` false) or as one server's one session.
    Result<ops::Outcome> run(JobKind kind, std::vector<std::string> sources, std::string destination,
        ConflictPolicy policy = ConflictPolicy::Ask, bool same = false, std::shared_ptr<Vfs> source = nullptr)
    {
        // Both sides are separate objects even when `same` is true, so it is the two flags, not
        // the pointers, that tell run_transfer about a shared server and session.
        Sides sides { source ? source : std::make_shared<LocalFs>(), std::make_shared<LocalFs>(), same, same, { } };
        ops::JobSpec spec { kind, std::move(sources), std::move(destination), policy };
        // The job and the sides are handed over, while the reporter and the flag stay with the
        // fixture. Waiting here keeps both alive for as long as the transfer uses them.
        return test::block_on(run_transfer(std::move(sides), reporter, std::move(spec), cancel));
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed. Links are stamped themselves, not their targets, to match the lstat in
    // mtime().
    void set_mtime(std::string const& path, std::int64_t seconds)
    {
        struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    std::int64_t mtime(std::string const& path)
    {
        struct stat st { };
        ::lstat(path.c_str(), &st);
        return st.st_mtime;
    }

    test::TempDir temp;
    // Questions and reports add up over all runs of one test, so a count taken after a second run
    // would include the first.
    ops::testing::TestReporter reporter;
    // Nothing sets this back to false. That works because each test gets a fixture of its own.
    std::atomic<bool> cancel { false };
};

TEST_F(TransferTest, RefusesWhatATransferCannotDo)
{
    temp.write_file("file", "x");
    struct Row {
        JobKind kind;
        // Optional because one row leaves the destination out. run() always passes one, so this
        // test builds its jobs by hand.
        std::optional<std::string> destination;
        std::string message;
    };
    // The first two rows name a folder that exists, so the kind of job is the only ground left for
    // refusing them.
    Row const rows[] = {
        { JobKind::Trash, temp.path(), "Only copies and moves can involve a server" },
        { JobKind::Delete, temp.path(), "Only copies and moves can involve a server" },
        { JobKind::Copy, std::nullopt, "No destination folder was given" },
        { JobKind::Copy, at("file"), "\u201C" + at("file") + "\u201D is not a folder" },
    };
    for (auto const& row : rows) {
        Sides sides { std::make_shared<LocalFs>(), std::make_shared<LocalFs>(), false, false, { } };
        ops::JobSpec spec { row.kind, { at("file") }, row.destination, ConflictPolicy::Ask };
        auto result = test::block_on(run_transfer(std::move(sides), reporter, std::move(spec), cancel));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), row.message);
    }
    temp.make_dir("dst");
    // A missing source is an error of that item, not of the job: the result is still a success,
    // and the file listed after it is copied.
    auto missing = run(JobKind::Copy, { at("gone"), at("file") }, at("dst"));
    ASSERT_OK(missing);
    ASSERT_EQ(missing.value().errors.size(), 1u);
    EXPECT_EQ(missing.value().errors[0].path, at("gone"));
    EXPECT_EQ(missing.value().created, std::vector<std::string> { at("dst/file") });
}

TEST_F(TransferTest, MergesFoldersAndAsksOnlyAboutItemsOnBothSides)
{
    temp.write_file("src/docs/a.txt", "new a");
    temp.write_file("src/docs/only-here.txt", "fresh");
    temp.write_file("src/docs/inner/deep.txt", "deep");
    temp.write_file("dst/docs/a.txt", "old a");
    temp.write_file("dst/docs/keep.txt", "kept");
    set_mtime(at("src/docs/only-here.txt"), 1'600'000'000);
    // One answer is enough. `docs` is on both sides but folders merge without a question, and of
    // the files only a.txt meets one of its own name. The `false` limits the answer to that one
    // question.
    reporter.answers.push_back({ false, Resolution::KeepBoth });

    auto result = run(JobKind::Copy, { at("src/docs") }, at("dst"));
    ASSERT_OK(result);
    ASSERT_EQ(reporter.questions.size(), 1u);
    EXPECT_EQ(reporter.questions[0].first.path, at("src/docs/a.txt"));
    EXPECT_EQ(test::read_file(at("dst/docs/a.txt")), "old a");
    // Keeping both leaves the old file its name and gives the new one the next free number, placed
    // before the extension: a.txt becomes "a 2.txt".
    EXPECT_EQ(test::read_file(at("dst/docs/a 2.txt")), "new a");
    EXPECT_EQ(test::read_file(at("dst/docs/only-here.txt")), "fresh");
    EXPECT_EQ(test::read_file(at("dst/docs/inner/deep.txt")), "deep");
    EXPECT_EQ(test::read_file(at("dst/docs/keep.txt")), "kept");
    // The stamp lies well in the past, so a copy that merely got the time of its writing could not
    // match it.
    EXPECT_EQ(mtime(at("dst/docs/only-here.txt")), 1'600'000'000);

    auto const& outcome = result.value();
    EXPECT_TRUE(outcome.errors.empty());
    // Only the item that was asked for is listed, not the files below it, and it is listed even
    // though dst/docs was there before the merge.
    EXPECT_EQ(outcome.created, std::vector<std::string> { at("dst/docs") });
    EXPECT_EQ(outcome.placed, (std::vector<ops::Placed> { { at("src/docs"), at("dst/docs") } }));
    // Three files, one copied folder and the merged one; the totals came from measuring.
    EXPECT_EQ(outcome.done_items, 5u);
    auto const& last = reporter.reports.back();
    EXPECT_EQ(last.total_items, 5u);
    EXPECT_EQ(last.done_bytes, last.total_bytes);
    EXPECT_FALSE(last.current);
}

TEST_F(TransferTest, WithinOneServerFoldersNeverGoIntoThemselves)
{
    temp.write_file("a/sub/x.txt", "x");
    temp.write_file("a/y.txt", "y");
    temp.write_file("b.txt", "b");

    auto into_itself = run(JobKind::Copy, { at("a"), at("b.txt") }, at("a/sub"), ConflictPolicy::Ask, true);
    ASSERT_OK(into_itself);
    ASSERT_EQ(into_itself.value().errors.size(), 1u);
    EXPECT_EQ(into_itself.value().errors[0].message, "Cannot copy \u201C" + at("a") + "\u201D into itself");
    EXPECT_EQ(test::read_file(at("a/sub/b.txt")), "b");

    // Into its own folder: a copy takes the next number, a move is done already.
    auto copied = run(JobKind::Copy, { at("b.txt") }, temp.path(), ConflictPolicy::Ask, true);
    ASSERT_OK(copied);
    EXPECT_EQ(copied.value().created, std::vector<std::string> { at("b 2.txt") });
    auto moved = run(JobKind::Move, { at("b.txt") }, temp.path(), ConflictPolicy::Ask, true);
    ASSERT_OK(moved);
    // The move has nothing to do, so nothing counts as created, yet the item counts as done and
    // the file keeps its name and content.
    EXPECT_TRUE(moved.value().created.empty());
    EXPECT_EQ(moved.value().done_items, 1u);
    EXPECT_EQ(test::read_file(at("b.txt")), "b");

    // Between two machines the same paths are no conflict of places.
    auto apart = run(JobKind::Copy, { at("a/y.txt") }, at("a/sub"));
    ASSERT_OK(apart);
    EXPECT_EQ(test::read_file(at("a/sub/y.txt")), "y");
}

TEST_F(TransferTest, AMoveWithinOneSessionIsOneRenameAndOtherMovesKeepSourcesWithErrors)
{
    temp.write_file("src/tree/one.txt", "1");
    temp.make_dir("dst");
    auto renamed = run(JobKind::Move, { at("src/tree") }, at("dst"), ConflictPolicy::Ask, true);
    ASSERT_OK(renamed);
    EXPECT_FALSE(fs::exists(at("src/tree")));
    EXPECT_EQ(test::read_file(at("dst/tree/one.txt")), "1");
    // The rename is a single step for the file system, but the count covers what was moved: the
    // folder and one.txt make 2.
    EXPECT_EQ(renamed.value().done_items, 2u);

    // A dangling link cannot be copied: the folder is placed, but its source stays.
    temp.write_file("src/mixed/fine.txt", "fine");
    // The target is relative to the link's own folder, and src/mixed holds nothing called
    // "nowhere", so the link leads to no file.
    ASSERT_EQ(::symlink("nowhere", at("src/mixed/dangling").c_str()), 0);
    auto copied = run(JobKind::Move, { at("src/mixed") }, at("dst"));
    ASSERT_OK(copied);
    ASSERT_EQ(copied.value().errors.size(), 1u);
    EXPECT_EQ(copied.value().errors[0].path, at("src/mixed/dangling"));
    EXPECT_EQ(copied.value().errors[0].message, "\u201Cdangling\u201D is not a file or folder, so it can\u2019t be copied here");
    EXPECT_EQ(test::read_file(at("dst/mixed/fine.txt")), "fine");
    // One failed child keeps the whole source folder. Even fine.txt, which did arrive, is not
    // taken out of it, so the source is never left half emptied.
    EXPECT_EQ(test::read_file(at("src/mixed/fine.txt")), "fine");

    // Without errors, a move between machines deletes the source after the copy.
    temp.write_file("src/clean.txt", "clean");
    ASSERT_OK(run(JobKind::Move, { at("src/clean.txt") }, at("dst")));
    EXPECT_FALSE(fs::exists(at("src/clean.txt")));
    EXPECT_EQ(test::read_file(at("dst/clean.txt")), "clean");
}

TEST_F(TransferTest, ALinkLoopStopsBelowSixtyThreeLevelsAndTheCopyGoesOn)
{
    // The system's own link limit would end a real loop sooner; the doctored listing does not.
    temp.write_file("src/loop/file.txt", "f");
    temp.make_dir("dst");
    auto source = std::make_shared<DoctoredFs>();
    source->loops = true;
    auto result = run(JobKind::Copy, { at("src/loop") }, at("dst"), ConflictPolicy::Ask, false, source);
    ASSERT_OK(result);
    ASSERT_EQ(result.value().errors.size(), 1u);
    EXPECT_EQ(result.value().errors[0].message, "\u201Cagain\u201D is nested too deeply; a link may lead to a folder that holds it");
    std::string deepest = at("dst/loop");
    // The copied `loop` folder and 63 nested `again` folders make 64 folders on the way down, and
    // the last still gets its file. The next `again` is refused, which gives the single error
    // above and the missing folder below.
    for (int level = 0; level < 63; ++level)
        deepest += "/again";
    EXPECT_EQ(test::read_file(deepest + "/file.txt"), "f");
    EXPECT_FALSE(fs::exists(deepest + "/again"));
}

TEST_F(TransferTest, ConflictPoliciesSkipReplaceAndApplyToAll)
{
    for (auto name : { "a", "b", "c" }) {
        temp.write_file(std::string("src/") + name, "new");
        temp.write_file(std::string("dst/") + name, "old");
    }
    // The first answer covers only `a`. The second has its flag set, so Replace holds for `b` and
    // for all conflicts after it; `c` is replaced without a question, which leaves two questions
    // for three conflicts.
    reporter.answers.push_back({ false, Resolution::Skip });
    reporter.answers.push_back({ true, Resolution::Replace });
    auto result = run(JobKind::Copy, { at("src/a"), at("src/b"), at("src/c") }, at("dst"));
    ASSERT_OK(result);
    EXPECT_EQ(reporter.questions.size(), 2u);
    EXPECT_EQ(result.value().skipped, 1u);
    EXPECT_EQ(test::read_file(at("dst/a")), "old");
    EXPECT_EQ(test::read_file(at("dst/b")), "new");
    EXPECT_EQ(test::read_file(at("dst/c")), "new");
    // The skip counts as done, so the counters end full.
    EXPECT_EQ(result.value().done_items, 3u);
    // Three files of 3 bytes each make 9, with the skipped one included. Leaving it out would end
    // the progress at 6.
    EXPECT_EQ(reporter.reports.back().done_bytes, 9u);
    EXPECT_EQ(result.value().created, (std::vector<std::string> { at("dst/b"), at("dst/c") }));
}

TEST_F(TransferTest, ReplaceNeverDeletesTheFolderThatHoldsTheSource)
{
    temp.write_file("x/x", "precious");
    // Copying x/x into the top folder aims at the path `x`, which is the folder holding the
    // source. Clearing that path for the new item would take the source away before it was copied,
    // so Replace must be refused here.
    auto result = run(JobKind::Copy, { at("x/x") }, temp.path(), ConflictPolicy::Replace, true);
    ASSERT_OK(result);
    ASSERT_EQ(result.value().errors.size(), 1u);
    EXPECT_EQ(result.value().errors[0].message,
        "\u201C" + at("x") + "\u201D can\u2019t be replaced because it holds \u201C" + at("x/x") + "\u201D");
    EXPECT_EQ(test::read_file(at("x/x")), "precious");
}

TEST_F(TransferTest, ACancelInTheMiddleOfAFileDeletesThePartialCopy)
{
    temp.write_file("src/big", std::string(3 * 1024 * 1024, 'b'));
    temp.make_dir("dst");
    auto source = std::make_shared<DoctoredFs>();
    // The hook raises the flag from within the source side, so the cancel comes during the copy on
    // every run and does not depend on timing.
    source->after_read = [this] { cancel = true; };
    auto result = run(JobKind::Move, { at("src/big") }, at("dst"), ConflictPolicy::Ask, false, source);
    // A cancel fails the whole job, unlike the errors of single items, which leave the result a
    // success.
    ASSERT_TRUE(result.is_error());
    EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
    EXPECT_FALSE(fs::exists(at("dst/big")));
    // A move deletes its source only after a complete copy, so the original must still have its
    // full size.
    EXPECT_EQ(fs::file_size(at("src/big")), 3u * 1024 * 1024);
}

TEST_F(TransferTest, NamesThatCouldLeaveTheDestinationAreRecordedAndNothingIsWrittenForThem)
{
    temp.write_file("src/folder/fine.txt", "fine");
    temp.write_file("canary/keep.txt", "canary");
    temp.make_dir("dst");
    auto source = std::make_shared<DoctoredFs>();
    for (std::string name : { "..", "../canary", "a/b" }) {
        Entry hostile;
        hostile.name = name;
        // Each bad entry points at a real, readable file, so its content could be copied. Together
        // with Replace, which asks nothing, this leaves the name as the only reason to stop.
        hostile.path = at("canary/keep.txt");
        hostile.kind = EntryKind::File;
        source->extra_children.push_back(hostile);
    }
    auto result = run(JobKind::Move, { at("src/folder") }, at("dst"), ConflictPolicy::Replace, false, source);
    ASSERT_OK(result);
    ASSERT_EQ(result.value().errors.size(), 3u);
    EXPECT_EQ(result.value().errors[0].message, "\u201C..\u201D is not a valid name");
    EXPECT_EQ(result.value().errors[2].message, "\u201Ca/b\u201D is not a valid name");
    EXPECT_EQ(test::read_file(at("dst/folder/fine.txt")), "fine");
    EXPECT_EQ(test::read_file(at("canary/keep.txt")), "canary");
    EXPECT_EQ(std::distance(fs::directory_iterator(at("canary")), fs::directory_iterator()), 1);
    // Joined to dst/folder, "../canary" would end up as dst/canary. The count of one shows that
    // `folder` is still alone in dst.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("dst")), fs::directory_iterator()), 1);
    // Errors inside keep the source of a move.
    EXPECT_TRUE(fs::exists(at("src/folder/fine.txt")));
}

TEST_F(TransferTest, ALocalReplaceSwapsTheTwoItemsInOneStep)
{
    struct Row {
        bool new_is_folder;
        bool old_is_folder;
    };
    int number = 0;
    for (auto const& row : { Row { false, false }, Row { true, false }, Row { false, true } }) {
        // Each row works in a folder of its own (swap1, swap2, swap3), so no row finds what an
        // earlier one left.
        auto folder = "swap" + std::to_string(++number);
        SCOPED_TRACE(folder);
        if (row.new_is_folder)
            temp.write_file(folder + "/part/inner.txt", "new");
        else
            temp.write_file(folder + "/part", "new");
        if (row.old_is_folder)
            temp.write_file(folder + "/item/inner.txt", "old");
        else
            temp.write_file(folder + "/item", "old");
        auto swapped = LocalFs::replace_with_blocking(at(folder + "/part"), at(folder + "/item"));
        ASSERT_OK(swapped);
        // The old item now sits under the part's name, for the caller to dispose of.
        EXPECT_EQ(swapped.value(), std::optional<std::string>(at(folder + "/part")));
        // The kind travels with the content: when the new item was a folder, `item` is now a
        // folder and its text is found in inner.txt.
        EXPECT_EQ(test::read_file(at(folder + (row.new_is_folder ? "/item/inner.txt" : "/item"))), "new");
        EXPECT_EQ(test::read_file(at(folder + (row.old_is_folder ? "/part/inner.txt" : "/part"))), "old");
    }
}

}
}
