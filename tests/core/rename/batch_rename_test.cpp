/*
 * Checks previewing a batch of renames, applying it by rule, and renaming by explicit pairs, all
 * on real files in a temporary folder. A rule and a list of paths go to rename_preview, whose rows
 * carry the new name and perhaps a problem, and to rename_apply, which refuses the batch when
 * there is one. Pairs go straight to rename_pairs, or to rename_pairs_locked when a test supplies
 * the move functions. Files mostly contain their first name, so the contents show which item moved
 * where. After a refusal or failure the tests compare the folder with its earlier state.
 */
#include "core/rename/batch.h"
#include "core/rename/batch_lock.h"
#include "core/rename/rename_pairs_locked.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace korvel;
using namespace korvel::rename;
using test::read_file;

namespace {

class BatchRename : public ::testing::Test {
protected:
    // Creates files named after their contents, so a test can see which item ended up where.
    std::vector<std::string> files(std::initializer_list<char const*> names)
    {
        std::vector<std::string> paths;
        for (auto const* name : names) {
            m_temp.write_file(name, name);
            paths.push_back(m_temp / name);
        }
        return paths;
    }

    std::string path(std::string const& relative) const { return m_temp / relative; }

    // The folder's names, sorted.
    std::vector<std::string> listing(std::string const& relative = "") const
    {
        // Not recursive: a folder counts as one name. Sorting is needed because directory_iterator
        // promises no order.
        std::vector<std::string> names;
        for (auto const& item : std::filesystem::directory_iterator(path(relative)))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir m_temp;
};

Replace const lower_to_upper_a { "a", "A", false, true };
// Numbers items from 1 in the order of the request and keeps the extension: the paths "2.txt",
// "1.txt" become "1.txt", "2.txt".
rename::Format const numbered { "{n}" };

std::vector<std::optional<std::string>> problems(std::vector<RenamePreview> const& rows)
{
    std::vector<std::optional<std::string>> out;
    for (auto const& row : rows)
        out.push_back(row.problem);
    return out;
}

}

TEST_F(BatchRename, EmptyRequestsAnswerEmptyLists)
{
    std::vector<std::string> none;
    auto preview = rename_preview(none, numbered);
    ASSERT_OK(preview);
    EXPECT_TRUE(preview.value().empty());
    auto applied = rename_apply(none, numbered);
    ASSERT_OK(applied);
    EXPECT_TRUE(applied.value().empty());
    // The rule is checked even when there are no items, so a broken pattern is an error and not an
    // empty list.
    auto rejected = rename_preview(none, Replace { "(", "", true });
    ASSERT_TRUE(rejected.is_error());
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(rejected.error().message().rfind("The pattern isn\u2019t valid: ", 0), 0u);
}

TEST_F(BatchRename, PreviewRowsCarryNamesAndNoProblemWhenUnchanged)
{
    auto paths = files({ "a.txt", "b.txt" });
    auto rows = rename_preview(paths, Replace { "zzz", "y" });
    ASSERT_OK(rows);
    ASSERT_EQ(rows.value().size(), 2u);
    EXPECT_EQ(rows.value()[0], (RenamePreview { paths[0], "a.txt", "a.txt", std::nullopt }));
    auto applied = rename_apply(paths, Replace { "zzz", "y" });
    ASSERT_OK(applied);
    // Items whose name stays the same are left out of the result, so here it is empty though two
    // paths were given.
    EXPECT_TRUE(applied.value().empty());
    EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt" }));
}

// These are errors of the whole call, not problems of one row: the valid "a.txt" in the same
// request gets no row either.
TEST_F(BatchRename, PreviewFailsWholeForAMissingItemOrAPathWithoutAName)
{
    auto paths = files({ "a.txt" });
    paths.push_back(path("missing.txt"));
    auto missing = rename_preview(paths, numbered);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().path(), path("missing.txt"));

    // Neither path ends in a name that could be replaced: one is the root, the other ends in "..".
    std::vector<std::string> const no_name[] = { { "/" }, { m_temp.path() + "/.." } };
    for (auto const& request : no_name) {
        auto refused = rename_preview(request, numbered);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidName) << request[0];
    }
}

TEST_F(BatchRename, DuplicatesAreFlaggedPerFolderIgnoringCase)
{
    m_temp.make_dir("one");
    m_temp.make_dir("two");
    auto paths = files({ "one/Copy-1.txt", "one/copy-2.txt", "two/x.txt" });
    // Both rows of "one" end up as "copy.txt" in some letter case; "two" is another folder.
    auto rule = Replace { "-\\d", "", true };
    // Removing "-1" and "-2" gives "Copy.txt" and "copy.txt". They differ only in letter case and
    // still clash, and both rows are flagged, not just the second.
    auto rows = rename_preview(paths, rule);
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].new_name, "Copy.txt");
    EXPECT_EQ(rows.value()[1].new_name, "copy.txt");
    EXPECT_EQ(problems(rows.value()), (std::vector<std::optional<std::string>> {
        "another item gets the same name", "another item gets the same name", std::nullopt }));

    std::vector<std::string> apart { path("one/Copy-1.txt"), path("two/x.txt") };
    m_temp.write_file("two/x-1.txt", "x");
    apart[1] = path("two/x-1.txt");
    auto separate = rename_preview(apart, Replace { "x", "Copy", true });
    ASSERT_OK(separate);
    EXPECT_EQ(problems(separate.value()), (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));
}

// "a.txt" becomes "b.txt", while the rule leaves "b.txt" as it is. Only the row that changes is
// flagged. The wording is that of a clash inside the batch, not "already exists", because the
// holder of the name is itself one of the items.
TEST_F(BatchRename, AnUnchangedItemStillCountsForDuplicates)
{
    auto paths = files({ "a.txt", "b.txt" });
    auto rows = rename_preview(paths, Replace { "a", "b" });
    ASSERT_OK(rows);
    EXPECT_EQ(problems(rows.value()), (std::vector<std::optional<std::string>> { "another item gets the same name", std::nullopt }));
    auto refused = rename_apply(paths, Replace { "a", "b" });
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Can\u2019t rename \u201Ca.txt\u201D: another item gets the same name");
}

TEST_F(BatchRename, AnItemOutsideTheBatchBlocksItsName)
{
    auto paths = files({ "a.txt" });
    // The returned paths are dropped on purpose: "b.txt" must exist without being part of the
    // batch.
    files({ "b.txt" });
    auto rows = rename_preview(paths, Replace { "a", "b" });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, "\u201Cb.txt\u201D already exists");
    auto refused = rename_apply(paths, Replace { "a", "b" });
    ASSERT_TRUE(refused.is_error());
    // A batch refused for a row's problem has the kind Other. The same obstacle met by
    // rename_pairs gives AlreadyExists, as later tests show.
    EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
    EXPECT_EQ(refused.error().message(), "Can\u2019t rename \u201Ca.txt\u201D: \u201Cb.txt\u201D already exists");
    EXPECT_EQ(read_file(path("b.txt")), "b.txt");

    // A dangling link counts as an item.
    std::filesystem::remove(path("b.txt"));
    // A check that follows links would report this name as free, since "nowhere" does not exist.
    std::filesystem::create_symlink("nowhere", path("b.txt"));
    rows = rename_preview(paths, Replace { "a", "b" });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, "\u201Cb.txt\u201D already exists");
}

// A bad new name is reported in its row and the preview itself succeeds. The first rule leaves
// only a space, the second puts a slash into the name.
TEST_F(BatchRename, InvalidNewNamesAreProblems)
{
    auto paths = files({ "a.txt" });
    auto rows = rename_preview(paths, Replace { "a.txt", " " });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, "not a valid name");
    rows = rename_preview(paths, Add { "x/", AddPosition::Start });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, "not a valid name");
}

// Both targets exist already, but their holders are in the batch and move away, so neither row has
// a problem. The names in the folder are the same before and after; only the contents prove that
// the swap took place.
TEST_F(BatchRename, SwappingTwoNames)
{
    auto paths = files({ "2.txt", "1.txt" });
    auto rows = rename_preview(paths, numbered);
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].new_name, "1.txt");
    EXPECT_EQ(problems(rows.value()), (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));

    auto renamed = rename_apply(paths, numbered);
    ASSERT_OK(renamed);
    EXPECT_EQ(renamed.value(), (std::vector<Renamed> { { paths[0], path("1.txt") }, { paths[1], path("2.txt") } }));
    EXPECT_EQ(read_file(path("1.txt")), "2.txt");
    EXPECT_EQ(read_file(path("2.txt")), "1.txt");
    EXPECT_EQ(listing(), (std::vector<std::string> { "1.txt", "2.txt" }));
}

TEST_F(BatchRename, ChangingOnlyTheLetterCase)
{
    auto paths = files({ "readme.md" });
    // The scope Name leaves the extension alone, hence "README.md" and not "README.MD".
    auto rule = rename::Case { LetterCase::Upper, RenameScope::Name };
    auto rows = rename_preview(paths, rule);
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].new_name, "README.md");
    // Where the file system ignores letter case, the new name already leads to the item itself,
    // which must not count as an obstacle.
    EXPECT_EQ(rows.value()[0].problem, std::nullopt);
    auto renamed = rename_apply(paths, rule);
    ASSERT_OK(renamed);
    EXPECT_EQ(listing(), (std::vector<std::string> { "README.md" }));
}

// Runs each case through preview, apply and rename_pairs, which must agree that the target is
// taken. Both cases need a file system that tells letter case apart, since they put names in one
// folder that differ only in that.
TEST_F(BatchRename, ATargetThatIsAnotherItemIsTakenInThePreviewAsInTheRenames)
{
    struct Case {
        char const* folder;
        std::vector<std::string> items;
        std::function<void(std::string const&)> outside; // Makes what holds the target, in the folder.
        RenameRule rule;
        // One entry per item, in the order of items. In the second case "a.txt" wants "b1.txt",
        // which is taken, and "B1.txt" wants "b2.txt", which is free.
        std::vector<std::optional<std::string>> problems;
        std::string refusal;
    };
    Case const cases[] = {
        // Another name of the same file, which a rename would leave as it is.
        { "hard-link", { "a.txt" },
            [](std::string const& folder) { std::filesystem::create_hard_link(folder + "/a.txt", folder + "/A.TXT"); },
            rename::Case { LetterCase::Upper }, { "\u201CA.TXT\u201D already exists" },
            "Can\u2019t rename \u201Ca.txt\u201D: \u201CA.TXT\u201D already exists" },
        // "b1.txt" is not "B1.txt" of the batch, which differs from it only in letter case.
        { "other-case", { "a.txt", "B1.txt" }, [](std::string const& folder) { std::ofstream(folder + "/b1.txt") << "b1"; },
            rename::Format { "b{n}" }, { "\u201Cb1.txt\u201D already exists", std::nullopt },
            "Can\u2019t rename \u201Ca.txt\u201D: \u201Cb1.txt\u201D already exists" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder);
        m_temp.make_dir(c.folder);
        std::vector<std::string> paths;
        for (auto const& item : c.items) {
            m_temp.write_file(std::string(c.folder) + "/" + item, item);
            paths.push_back(path(c.folder) + "/" + item);
        }
        // Comes after the items are written, because the hard link needs "a.txt" to exist.
        c.outside(path(c.folder));
        auto before = listing(c.folder);
        auto rows = rename_preview(paths, c.rule);
        ASSERT_OK(rows);
        EXPECT_EQ(problems(rows.value()), c.problems);
        auto refused = rename_apply(paths, c.rule);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message(), c.refusal);
        // Without a preview (an undo), the renames refuse it alike.
        std::vector<RenamePair> pairs;
        for (std::size_t i = 0; i < paths.size(); ++i)
            pairs.emplace_back(paths[i], rows.value()[i].new_name);
        // The pairs carry no problem texts, so the refusal has to come from the renaming itself.
        auto unsafe = rename_pairs(pairs);
        ASSERT_TRUE(unsafe.is_error());
        EXPECT_EQ(unsafe.error().kind(), ErrorKind::AlreadyExists);
        EXPECT_EQ(listing(c.folder), before);
    }
}

TEST_F(BatchRename, ALinkIsRenamedItselfNotWhatItPointsTo)
{
    m_temp.make_dir("folder.d");
    std::filesystem::create_directory_symlink(path("folder.d"), path("link.d"));
    // A link to a folder is split like a file: ".d" is its extension.
    std::vector<std::string> paths { path("link.d") };
    auto renamed = rename_apply(paths, Add { "_x", AddPosition::End });
    ASSERT_OK(renamed);
    EXPECT_EQ(renamed.value()[0].to, path("link_x.d"));
    // is_symlink looks at the entry and not at its target, so this holds only if the link itself
    // was renamed.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link_x.d")));
    EXPECT_EQ(listing(), (std::vector<std::string> { "folder.d", "link_x.d" }));
}

// rename_apply is given the paths and the rule but not the preview's rows, so it has to look at
// the folder again. Here "b.txt" is free during the preview and taken by the time of the apply.
TEST_F(BatchRename, ATargetCreatedAfterThePreviewStopsTheApply)
{
    auto paths = files({ "a.txt" });
    auto rows = rename_preview(paths, Replace { "a", "b" });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, std::nullopt);
    files({ "b.txt" });
    auto refused = rename_apply(paths, Replace { "a", "b" });
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Can\u2019t rename \u201Ca.txt\u201D: \u201Cb.txt\u201D already exists");
    EXPECT_EQ(read_file(path("a.txt")), "a.txt");
    EXPECT_EQ(read_file(path("b.txt")), "b.txt");
}

TEST_F(BatchRename, PairsWithInvalidNamesAreRefusedBeforeAnyRename)
{
    auto paths = files({ "a.txt", "b.txt" });
    for (auto const* name : { "", ".", "..", "a/b", "  " }) {
        // The valid pair comes first, so the listing would show "c.txt" if names were checked one
        // by one during the renames.
        std::vector<RenamePair> pairs { { paths[0], "c.txt" }, { paths[1], name } };
        auto refused = rename_pairs(pairs);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidName) << name;
        // The error's path is the rejected new name, not the path of the item.
        EXPECT_EQ(refused.error().path(), name);
        EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt" }));
    }
}

// Both kinds of batch have no clear meaning: an item can't get two names, and renaming a folder
// changes the path of what is inside it. They are refused in either order, before anything moves.
TEST_F(BatchRename, AnItemTwiceOrAnItemInsideAFolderOfTheBatchIsRefusedBeforeAnyRename)
{
    auto paths = files({ "a.txt" });
    m_temp.make_dir("folder/inner");
    auto folder = path("folder");
    // Puts a text in the curly quotes that the messages use.
    auto q = [](std::string const& text) { return "\u201C" + text + "\u201D"; };
    struct Case {
        char const* label;
        std::vector<RenamePair> pairs;
        std::string message;
    };
    Case const cases[] = {
        { "the same item twice", { { paths[0], "b.txt" }, { paths[0], "c.txt" } },
            q(paths[0]) + " is in the batch more than once." },
        { "written another way", { { paths[0], "b.txt" }, { m_temp.path() + "//a.txt", "c.txt" } },
            q(m_temp.path() + "//a.txt") + " is in the batch more than once." },
        { "a folder and its child", { { folder, "renamed" }, { folder + "/inner", "other" } },
            q(folder + "/inner") + " is inside " + q(folder) + ", which the same batch renames." },
        { "the child first", { { folder + "/inner", "other" }, { folder, "renamed" } },
            q(folder + "/inner") + " is inside " + q(folder) + ", which the same batch renames." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto refused = rename_pairs(c.pairs);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "folder" }));
        EXPECT_EQ(listing("folder"), (std::vector<std::string> { "inner" }));
    }
    // A folder beside one whose name begins alike is no parent of it.
    m_temp.make_dir("folder2");
    // "folder" is the beginning of the text "folder2", so a plain prefix test would wrongly see a
    // parent here. The comparison has to stop at a path separator.
    ASSERT_OK(rename_pairs(std::vector<RenamePair> { { folder, "f1" }, { path("folder2"), "f2" } }));
}

TEST_F(BatchRename, TakenTemporaryNamesAreSkipped)
{
    // The first temporary name tried, which contains the process id and so must be built at run
    // time. When it is taken, "-1", "-2" and so on are appended.
    auto base = ".korvel-rename-" + std::to_string(::getpid()) + "-0";
    auto paths = files({ "a.txt", "b.txt" });
    m_temp.write_file(base, "first");
    m_temp.write_file(base + "-1", "second");
    std::vector<std::string> seen;
    BatchMoves recording {
        [&](std::string const& from, std::string const& to) {
            // Noted before the move is tried, so a failed attempt would be listed too. The three
            // entries below therefore also show that no move to a taken name was attempted.
            seen.push_back(std::filesystem::path(to).filename());
            return move_without_replacing(from, to);
        },
        [](std::string const&, std::string const&) { return EINVAL; },
    };
    // A swap where names cannot be exchanged goes through a temporary name.
    std::vector<RenamePair> pairs { { paths[0], "b.txt" }, { paths[1], "a.txt" } };
    auto lock = lock_batches();
    auto renamed = rename_pairs_locked(pairs, recording);
    ASSERT_OK(renamed);
    // With the first two names taken, "a.txt" steps aside to the one ending in "-2", "b.txt" moves
    // to "a.txt", and the item set aside becomes "b.txt".
    EXPECT_EQ(seen, (std::vector<std::string> { base + "-2", "a.txt", "b.txt" }));
    EXPECT_EQ(read_file(path(base)), "first");
    EXPECT_EQ(read_file(path(base + "-1")), "second");
    EXPECT_EQ(read_file(path("b.txt")), "a.txt");
    EXPECT_EQ(read_file(path("a.txt")), "b.txt");
}

TEST_F(BatchRename, AFailureOfTheLastItemPutsEveryItemBack)
{
    auto paths = files({ "a.txt", "b.txt", "c.txt" });
    // The system refuses a name this long only when the last item reaches its target.
    std::string const too_long(300, 'x');
    // The first two pairs are a swap that can succeed; the third passes the name checks and fails
    // only in the file system.
    std::vector<RenamePair> pairs { { paths[0], "b.txt" }, { paths[1], "a.txt" }, { paths[2], too_long } };
    auto failed = rename_pairs(pairs);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
    EXPECT_EQ(failed.error().path(), paths[2]);
    EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
    // The listing can't tell whether the swap was undone, because a swap leaves the same names.
    // The contents can.
    for (auto const* name : { "a.txt", "b.txt", "c.txt" })
        EXPECT_EQ(read_file(path(name)), name);

    // Something in the way of the last target: refused, never replaced.
    files({ "d.txt" });
    std::vector<RenamePair> blocked { { paths[0], "x.txt" }, { paths[1], "d.txt" } };
    failed = rename_pairs(blocked);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind(), ErrorKind::AlreadyExists);
    // For a taken target the error names the target. For the failed rename above it named the
    // item.
    EXPECT_EQ(failed.error().path(), path("d.txt"));
    EXPECT_EQ(read_file(path("d.txt")), "d.txt");
    EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt", "c.txt", "d.txt" }));
}

TEST_F(BatchRename, AFailureWhileStagingPutsTheStagedItemsBack)
{
    auto paths = files({ "a.txt", "b.txt" });
    // Two pairs that could succeed stand before the missing item, so the listing shows that
    // neither kept its new name.
    std::vector<RenamePair> pairs { { paths[0], "x.txt" }, { paths[1], "y.txt" }, { path("gone.txt"), "z.txt" } };
    auto failed = rename_pairs(pairs);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(failed.error().path(), path("gone.txt"));
    EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt" }));

    std::vector<RenamePair> rootless { { paths[0], "x.txt" }, { "/", "y" } };
    failed = rename_pairs(rootless);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind(), ErrorKind::InvalidName);
    EXPECT_EQ(listing(), (std::vector<std::string> { "a.txt", "b.txt" }));
}

// Covers the case where undoing fails as well. The folder then stays partly renamed, and the
// message has to tell the user which item is left under which name.
TEST_F(BatchRename, AnItemThatCannotBePutBackIsNamed)
{
    auto paths = files({ "a.txt", "b.txt" });
    // The rename of b.txt to its target fails, and so does putting a.txt back.
    MoveItem faulty = [&](std::string const& from, std::string const& to) {
        if (to == path("y.txt"))
            return EIO;
        if (to == paths[0])
            return EACCES;
        return move_without_replacing(from, to);
    };
    std::vector<RenamePair> pairs { { paths[0], "x.txt" }, { paths[1], "y.txt" } };
    auto lock = lock_batches();
    auto failed = rename_pairs_locked(pairs, { faulty, exchange_names });
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Other);
    // The message begins with the text of the first failure, EIO on "b.txt", and adds the item
    // that is stuck. The EACCES of the second failure does not appear, and the kind is Other
    // instead of Io.
    auto expected = error_from_io(paths[1], EIO).message() + "; \u201C" + paths[0]
        + "\u201D could not be put back and is now \u201C" + path("x.txt") + "\u201D";
    EXPECT_EQ(failed.error().message(), expected);
    EXPECT_EQ(listing(), (std::vector<std::string> { "b.txt", "x.txt" }));
}

// Rows are meant for display, so the byte 0xE9, which is not valid UTF-8 here, shows as U+FFFD in
// both the old and the new name. The file on disk keeps its byte.
TEST_F(BatchRename, ANameThatIsNotUtf8IsShownWithReplacementCharacters)
{
    std::string const raw = "caf\xE9.txt"; // Latin-1, not UTF-8.
    m_temp.write_file(raw, "x");
    std::vector<std::string> paths { path(raw) };
    auto rows = rename_preview(paths, Add { "_x", AddPosition::End });
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].name, "caf\uFFFD.txt");
    EXPECT_EQ(rows.value()[0].new_name, "caf\uFFFD_x.txt");
    // A rule that changes nothing leaves the bytes alone.
    auto unchanged = rename_apply(paths, Replace { "zzz", "y" });
    ASSERT_OK(unchanged);
    EXPECT_TRUE(unchanged.value().empty());
    EXPECT_EQ(read_file(path(raw)), "x");
}

TEST_F(BatchRename, NamesThatAreNotUtf8KeepTheBytesTheRuleLeftAlone)
{
    // Latin-1 names; the last two show alike ("�t�") and are still two names.
    std::vector<std::string> const raw { "caf\xE9.txt", "\xE9t\xE9", "\xE8t\xE9" };
    std::vector<std::string> paths;
    for (auto const& name : raw) {
        m_temp.write_file(name, name);
        paths.push_back(path(name));
    }
    auto rule = rename::Case { LetterCase::Upper, RenameScope::Name };
    auto rows = rename_preview(paths, rule);
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].new_name, "CAF\uFFFD.txt");
    EXPECT_EQ(rows.value()[1].new_name, "\uFFFDT\uFFFD");
    // Three empty problems. The last two rows show the same new name, yet they are no duplicates
    // because their first bytes, 0xE9 and 0xE8, differ.
    EXPECT_EQ(problems(rows.value()), (std::vector<std::optional<std::string>>(3)));

    auto renamed = rename_apply(paths, rule);
    ASSERT_OK(renamed);
    // Only the ASCII letters change case. The bytes 0xE9 and 0xE8 stay, since the rule sees no
    // letter in them.
    std::vector<std::string> const upper { "CAF\xE9.txt", "\xE9T\xE9", "\xE8T\xE9" };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(renamed.value()[i], (Renamed { paths[i], path(upper[i]) }));
        EXPECT_EQ(read_file(path(upper[i])), raw[i]);
    }

    // Undone with the old names as the interface shows them.
    std::vector<RenamePair> undo;
    for (std::size_t i = 0; i < raw.size(); ++i)
        undo.emplace_back(path(upper[i]), rows.value()[i].name);
    ASSERT_OK(rename_pairs(undo));
    // A sorted copy, because listing() sorts its names while raw keeps the order of the request.
    auto sorted = raw;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listing(), sorted);
}

// The wanted target is "caf", the byte 0xE9 and "_x". Looking up the shown form instead would go
// wrong both ways: it would find the unrelated file with a real U+FFFD and miss the one that is
// truly in the way.
TEST_F(BatchRename, TheTargetOfANameThatIsNotUtf8IsLookedUpByItsBytes)
{
    m_temp.write_file("caf\xE9", "item");
    std::vector<std::string> paths { path("caf\xE9") };
    auto rule = Add { "_x", AddPosition::End };
    // An item whose name really holds U+FFFD is another name.
    m_temp.write_file("caf\uFFFD_x", "other");
    auto rows = rename_preview(paths, rule);
    ASSERT_OK(rows);
    EXPECT_EQ(rows.value()[0].problem, std::nullopt);

    m_temp.write_file("caf\xE9_x", "in the way");
    rows = rename_preview(paths, rule);
    ASSERT_OK(rows);
    // The message uses the shown form, so it reads as if it meant the file with the real U+FFFD,
    // though it was the one with the byte 0xE9 that caused it.
    EXPECT_EQ(rows.value()[0].problem, "\u201C" "caf\uFFFD_x\u201D already exists");
    EXPECT_TRUE(rename_apply(paths, rule).is_error());
    EXPECT_EQ(read_file(path("caf\xE9_x")), "in the way");
}
