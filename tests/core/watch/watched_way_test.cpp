#include "core/watch/dir_watcher.h"

#include "core/util/path.h"
#include "tests/core/watch/watch_recorder.h"
#include "tests/support/inotify_watches.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using test::inotify_watches;

}

TEST(DirWatcherWays, EveryFormOfAPathAndItsNeighboursShareOneWatchPerFolder)
{
    test::TempDir temp;
    temp.make_dir("x/a/b");
    temp.make_dir("x/a/d");
    fs::create_directory_symlink("a/b", temp / "x/link");
    auto before = inotify_watches();
    test::Recorder recorder;
    auto watcher = DirWatcher::create(recorder.notify(), 50ms).release_value();
    auto shown = temp / "x/a/b";

    // The folder itself, and each folder on its way for the name taken there.
    ASSERT_OK(watcher->watch(shown));
    auto one = inotify_watches() - before;
    EXPECT_EQ(one, static_cast<int>(path_components(fs::canonical(shown).string()).parts.size()) + 1);

    // Other panes and tabs on it, under any written form: the link's folder is on the way already.
    std::vector<std::string> const forms { shown, shown + "/", temp / "x//a/./b", temp / "x/link" };
    for (auto const& form : forms)
        ASSERT_OK(watcher->watch(form));
    EXPECT_EQ(inotify_watches() - before, one);
    // A folder beside it shares its whole way.
    ASSERT_OK(watcher->watch(temp / "x/a/d"));
    EXPECT_EQ(inotify_watches() - before, one + 1);

    watcher->unwatch(temp / "x/a/d");
    watcher->unwatch(shown);
    for (auto const& form : forms)
        watcher->unwatch(form);
    EXPECT_EQ(inotify_watches(), before);
}

TEST(DirWatcherWays, AWayThatMayNotBeWatchedLeavesTheFolderWatched)
{
    test::TempDir temp;
    temp.make_dir("locked/shown");
    // The folders may be passed through but not read, and so not watched.
    fs::permissions(temp / "locked", fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    auto shown = temp / "locked/shown";
    test::Recorder recorder;
    auto watcher = DirWatcher::create(recorder.notify(), 50ms).release_value();
    recorder.mark_in(*watcher, temp);
    auto before = inotify_watches();
    test::run_with_file_permissions([&] { EXPECT_OK(watcher->watch(shown)); });
    // The folder's own: its way up to `temp` is the marks' already, and the locked folder's is
    // refused.
    EXPECT_EQ(inotify_watches() - before, 1);

    temp.write_file("locked/shown/new.txt", "x");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { shown });
    fs::permissions(temp / "locked", fs::perms::owner_all);
}

TEST(DirWatcherWays, ABurstInAFolderOnTheWayDoesNotWakeTheWatcherAtEveryEvent)
{
    test::TempDir temp;
    temp.make_dir("busy/shown");
    test::Recorder recorder;
    auto watcher = DirWatcher::create(recorder.notify(), 50ms).release_value();
    recorder.mark_in(*watcher, temp);
    ASSERT_OK(watcher->watch(temp / "busy/shown"));
    auto before = test::watcher_wakeups();
    ASSERT_GE(before, 0) << "no thread named korvel-watch";

    // Names beside the one the path takes there: nothing to report, and no reason to wake often.
    constexpr int files = 4000;
    for (int i = 0; i < files; ++i)
        temp.write_file("busy/f" + std::to_string(i), "x");
    EXPECT_TRUE(recorder.wait_for(0).empty());
    EXPECT_LT(test::watcher_wakeups() - before, files / 10);
}
