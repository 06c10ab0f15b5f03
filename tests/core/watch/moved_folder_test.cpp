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
    ASSERT_TRUE(reports.take_until(temp / "b"));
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

    watcher->renew(git_dir);
    temp.write_file("repo/.git/HEAD", "ref: refs/heads/main\n");
    EXPECT_TRUE(reports.take_until(git_dir));
    EXPECT_FALSE(reports_old_folder_as(reports, temp, "repo.old/.git/HEAD", git_dir));

    // Asking again for the same folder changes nothing: it is still heard, once.
    watcher->renew(git_dir);
    temp.write_file("repo/.git/index", "x");
    EXPECT_TRUE(reports.take_until(git_dir));
}
