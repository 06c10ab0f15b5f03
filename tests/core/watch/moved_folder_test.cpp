#include "core/watch/dir_watcher.h"

#include "tests/core/watch/watch_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace korvel;
using namespace std::chrono_literals;
using test::point_link;

namespace {

// A folder watched alongside as a marker: its report comes after the reports of anything that
// changed before it, since the table is reported in order and "b" sorts before "z-marker".
std::string marker(test::TempDir& temp) { return temp / "z-marker"; }

bool reports_old_folder_as(test::Recorder& reports, test::TempDir& temp, std::string const& old_file, std::string const& shown)
{
    temp.write_file(old_file, "x");
    temp.write_file("z-marker/tick", std::to_string(std::rand()));
    std::vector<std::string> reported;
    EXPECT_TRUE(reports.take_until(marker(temp), &reported));
    return std::count(reported.begin(), reported.end(), shown) > 0;
}

// Waits for the report of `shown`, which comes once its watch has followed a change of its way,
// then for the marker's, so that whatever was reported before it is out of the way.
void settle(test::Recorder& reports, test::TempDir& temp, std::string const& shown)
{
    EXPECT_TRUE(reports.take_until(shown));
    temp.write_file("z-marker/tick", std::to_string(std::rand()));
    EXPECT_TRUE(reports.take_until(marker(temp)));
}

}

TEST(DirWatcherMoves, AFolderMovedAsideAndMadeAgainIsWatchedAtItsPath)
{
    test::TempDir temp;
    temp.make_dir("b");
    temp.make_dir("z-marker");
    test::Recorder reports;
    auto watcher = DirWatcher::create(reports.notify(), 50ms).release_value();
    ASSERT_OK(watcher->watch(temp / "b"));
    ASSERT_OK(watcher->watch(marker(temp)));

    // mv b b.old && mkdir b
    std::filesystem::rename(temp / "b", temp / "b.old");
    temp.make_dir("b");
    settle(reports, temp, temp / "b"); // The move and the new folder may come in two batches.
    temp.write_file("b/new.txt", "x");
    EXPECT_TRUE(reports.take_until(temp / "b")); // The new folder is heard.
    EXPECT_FALSE(reports_old_folder_as(reports, temp, "b.old/stale.txt", temp / "b"));

    // Moved aside with nothing made in its place: reported, and the old folder stays silent.
    std::filesystem::rename(temp / "b", temp / "b.gone");
    ASSERT_TRUE(reports.take_until(temp / "b"));
    EXPECT_FALSE(reports_old_folder_as(reports, temp, "b.gone/stale.txt", temp / "b"));
}

TEST(DirWatcherMoves, RenewFindsAnotherFolderAtTheSamePath)
{
    // The watch of repo/.git hears nothing when repo itself is moved aside and made again.
    test::TempDir temp;
    temp.make_dir("repo/.git");
    temp.make_dir("z-marker");
    test::Recorder reports;
    auto watcher = DirWatcher::create(reports.notify(), 50ms).release_value();
    auto git_dir = temp / "repo/.git";
    ASSERT_OK(watcher->watch(git_dir));
    ASSERT_OK(watcher->watch(marker(temp)));
    std::filesystem::rename(temp / "repo", temp / "repo.old");
    temp.make_dir("repo/.git");
    settle(reports, temp, git_dir);

    ASSERT_OK(watcher->renew(git_dir));
    temp.write_file("repo/.git/HEAD", "ref: refs/heads/main\n");
    EXPECT_TRUE(reports.take_until(git_dir));
    EXPECT_FALSE(reports_old_folder_as(reports, temp, "repo.old/.git/HEAD", git_dir));

    // Asking again for the same folder changes nothing: it is still heard, once.
    ASSERT_OK(watcher->renew(git_dir));
    temp.write_file("repo/.git/index", "x");
    EXPECT_TRUE(reports.take_until(git_dir));
}

TEST(DirWatcherMoves, AFormAskedForAgainFollowsItsPathToAnotherFolder)
{
    // "shown" first leads to the folder "old"; after the change it leads to "new".
    struct Case {
        char const* label;
        void (*before)(test::TempDir&);
        void (*change)(test::TempDir&);
    };
    Case const cases[] = {
        { "a link retargeted",
            [](test::TempDir& temp) { point_link(temp, "shown", "old"); },
            [](test::TempDir& temp) { point_link(temp, "shown", "new"); } },
        { "a folder replaced by a link",
            [](test::TempDir& temp) { temp.make_dir("shown"); },
            [](test::TempDir& temp) {
                std::filesystem::rename(temp / "shown", temp / "old");
                std::filesystem::create_directory_symlink(temp / "new", temp / "shown");
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir temp;
        temp.make_dir("new");
        temp.make_dir("old");
        temp.make_dir("z-marker");
        c.before(temp);
        test::Recorder reports;
        auto watcher = DirWatcher::create(reports.notify(), 50ms).release_value();
        auto shown = temp / "shown";
        ASSERT_OK(watcher->watch(shown));
        ASSERT_OK(watcher->watch(marker(temp)));

        c.change(temp);
        settle(reports, temp, shown);
        ASSERT_OK(watcher->renew(shown));
        temp.write_file("new/fresh.txt", "x");
        EXPECT_TRUE(reports.take_until(shown)); // The folder it leads to now is heard.
        EXPECT_FALSE(reports_old_folder_as(reports, temp, "old/stale.txt", shown));

        // Asked again while it still leads there: nothing changes.
        ASSERT_OK(watcher->renew(shown));
        temp.write_file("new/again.txt", "x");
        EXPECT_TRUE(reports.take_until(shown));
    }
}

TEST(DirWatcherMoves, UnwatchOfAFormThatNowLeadsElsewhereReleasesItsOldFolderFirst)
{
    test::TempDir temp;
    temp.make_dir("a");
    temp.make_dir("b");
    temp.make_dir("z-marker");
    point_link(temp, "shown", "a");
    test::Recorder reports;
    auto watcher = DirWatcher::create(reports.notify(), 50ms).release_value();
    auto shown = temp / "shown";
    ASSERT_OK(watcher->watch(shown)); // One pane, while it leads to "a".
    ASSERT_OK(watcher->watch(marker(temp)));
    point_link(temp, "shown", "b");
    ASSERT_OK(watcher->watch(shown)); // Another pane, once it leads to "b".

    // The first pane leaves: its watch of "a" goes, the other pane's of "b" stays.
    watcher->unwatch(shown);
    settle(reports, temp, shown); // The link's change itself is reported.
    EXPECT_FALSE(reports_old_folder_as(reports, temp, "a/stale.txt", shown));
    temp.write_file("b/fresh.txt", "x");
    EXPECT_TRUE(reports.take_until(shown));
}
