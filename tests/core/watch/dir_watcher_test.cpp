/*
 * Runs a DirWatcher on real temporary folders and checks which watched paths it reports, how
 * often, and when a watch is let go. The usual course is to watch a path, change something on
 * disk, then compare what Recorder::wait_for answers. Each wait empties the recorder, so it covers
 * only the reports since the wait before. Reports carry the path as it was written in the call to
 * watch, not the folder it resolves to. One test calls paths_to_report on a table filled by hand,
 * and another brings its own callback to count reports.
 */
#include "core/watch/dir_watcher.h"

#include "tests/core/watch/watch_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

using test::Recorder;

// The watcher's callback keeps a pointer to the recorder, so a test must declare the recorder
// before the watcher: locals go in reverse order.
std::unique_ptr<DirWatcher> make_watcher(Recorder& recorder, test::TempDir const& temp)
{
    auto created = DirWatcher::create(recorder.notify(), 50ms);
    // An ASSERT cannot be used here, as it returns without a value from a function that must
    // answer one.
    EXPECT_FALSE(created.is_error());
    auto watcher = created.release_value();
    // Without the recorder's own marker folder being watched, every wait_for would run into its
    // time limit.
    recorder.mark_in(*watcher, temp);
    return watcher;
}

}

TEST(DirWatcher, ReportsEachWrittenFormOncePerBatch)
{
    test::TempDir temp;
    temp.make_dir("shown");
    std::filesystem::create_directory_symlink(temp / "shown", temp / "link");
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    ASSERT_OK(watcher->watch(temp / "shown"));
    ASSERT_OK(watcher->watch(temp / "shown"));
    // The link leads to the same folder, but its text differs, so it is reported as a form of its
    // own, with its trailing slash.
    ASSERT_OK(watcher->watch(temp / "link/"));

    for (int i = 0; i < 5; ++i)
        temp.write_file("shown/burst.txt", std::string(i, 'x'));
    // Waits for both texts. Since wait_for drops repeats, a burst split over two batches still
    // gives these two.
    auto reported = recorder.wait_for(2);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string> { temp / "link/", temp / "shown" }));

    // One of the two equal forms goes; the other still hears about changes.
    watcher->unwatch(temp / "shown");
    temp.write_file("shown/second.txt", "x");
    reported = recorder.wait_for(2);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string> { temp / "link/", temp / "shown" }));
}

TEST(DirWatcher, DeepChangesAreNotReportedButRenamesAndDeletesAre)
{
    test::TempDir temp;
    temp.make_dir("top/child");
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    ASSERT_OK(watcher->watch(temp / "top"));
    temp.write_file("top/child/deep.txt", "x");
    // With a count of 0 only the marker's report is waited for. It comes after the reports of
    // earlier changes, so an empty answer means that the deep write gave none.
    EXPECT_TRUE(recorder.wait_for(0).empty());

    std::filesystem::rename(temp / "top/child", temp / "top/renamed");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "top" });
    std::filesystem::remove_all(temp / "top/renamed");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "top" });
}

TEST(DirWatcher, MissingFolderAndDeletedWatchedFolder)
{
    test::TempDir temp;
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    auto missing = watcher->watch(temp / "nope");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    // The error names the path as it was asked for.
    EXPECT_EQ(missing.error().path(), temp / "nope");

    temp.make_dir("gone");
    ASSERT_OK(watcher->watch(temp / "gone"));
    std::filesystem::remove(temp / "gone");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "gone" });
    // Found by its written form although it no longer resolves; a new folder there is watched anew.
    watcher->unwatch(temp / "gone");
    temp.make_dir("gone");
    ASSERT_OK(watcher->watch(temp / "gone"));
    temp.write_file("gone/new.txt", "x");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "gone" });
}

TEST(DirWatcher, BatchHitRuleAndUnwatchOfAnUnknownForm)
{
    // The table is filled directly, so no folder needs to exist and no thread or timing is
    // involved.
    WatchTable table;
    // "/w" and "/w/" are equal as paths, so one report under the first text serves both; "/link"
    // is reported besides.
    table.folders["/w"].forms = { { "/w" }, { "/w/" }, { "/link" } };
    table.folders["/other"].forms = { { "/other" } };
    struct Case {
        char const* label;
        std::vector<std::string> changed;
        std::vector<std::string> reported;
    };
    // A change counts for a watched folder when it is the folder itself or its parent is that
    // folder. For "/w/a/b.txt" the parent is "/w/a", which is not in the table. Two changed
    // entries of "/w" still report each form once.
    Case const cases[] = {
        { "the folder itself", { "/w" }, { "/w", "/link" } },
        { "a direct entry", { "/w/a.txt", "/w/b.txt" }, { "/w", "/link" } },
        { "two levels down", { "/w/a/b.txt" }, { } },
        { "both folders", { "/other/x", "/w/y" }, { "/other", "/w", "/link" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(paths_to_report(table, c.changed), c.reported);
    }
}

TEST(DirWatcher, UnwatchOfAnotherFormRemovesTheLastOne)
{
    test::TempDir temp;
    temp.make_dir("w");
    std::filesystem::create_directory_symlink(temp / "w", temp / "a");
    std::filesystem::create_directory_symlink(temp / "w", temp / "b");
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    ASSERT_OK(watcher->watch(temp / "a"));
    ASSERT_OK(watcher->watch(temp / "b"));
    watcher->unwatch(temp / "w"); // Resolves to the folder, matches no form: "b" goes.
    temp.write_file("w/x", "x");
    // Only "a" is left, though both links led to the folder that changed.
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "a" });
}

TEST(DirWatcher, ABurstGivesAtMostOneReportPerFolderPerWindow)
{
    test::TempDir temp;
    temp.make_dir("shown/inner");
    auto const debounce = 100ms;
    // The callback uses these by reference, so they are declared before the watcher and outlive
    // it.
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> reports;
    auto last_report = std::chrono::steady_clock::now();
    auto created = DirWatcher::create(
        [&](std::string const& path) {
            std::lock_guard guard(lock);
            ++reports[path];
            last_report = std::chrono::steady_clock::now();
            changed.notify_all();
        },
        debounce);
    ASSERT_FALSE(created.is_error());
    auto watcher = created.release_value();
    ASSERT_OK(watcher->watch(temp / "shown"));
    ASSERT_OK(watcher->watch(temp / "shown/inner"));

    // Files in both folders, and the inner folder's own entry changing all along (seen by both
    // watches: it counts once).
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000; ++i) {
        temp.write_file("shown/f" + std::to_string(i), "x");
        if (i % 10 == 0) {
            temp.write_file("shown/inner/g" + std::to_string(i), "x");
            // The mode alternates, owner_all at i = 0 and all at i = 10, so each call is a real
            // change of the inner folder.
            std::filesystem::permissions(temp / "shown/inner",
                i % 20 == 0 ? std::filesystem::perms::owner_all : std::filesystem::perms::all);
        }
    }
    // Wait until a report has come after the last change and nothing followed for a while.
    auto end_of_writes = std::chrono::steady_clock::now();
    std::unique_lock guard(lock);
    // Running out of time is not checked here: a folder with no report shows up in the size check
    // below.
    changed.wait_for(guard, 10s, [&] { return last_report > end_of_writes && reports.size() == 2; });
    // The lock is let go for the sleep, or the callback could not record reports that are still to
    // come.
    guard.unlock();
    std::this_thread::sleep_for(3 * debounce);
    guard.lock();
    // The division drops the fraction and the 1 counts the window begun: 1250 ms at 100 ms each
    // gives 12 + 1 = 13 reports at most for a folder.
    auto windows = (last_report - start) / debounce + 1;
    ASSERT_EQ(reports.size(), 2u);
    for (auto const& [path, count] : reports) {
        SCOPED_TRACE(path);
        EXPECT_LE(count, windows);
    }
}

TEST(DirWatcher, AFolderRemovedAndMadeAgainIsWatchedAgain)
{
    test::TempDir temp;
    temp.make_dir("build");
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    ASSERT_OK(watcher->watch(temp / "build"));
    std::filesystem::remove_all(temp / "build");
    temp.make_dir("build");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "build" });
    temp.write_file("build/out.o", "x");
    // No second call to watch was made, so this report shows that the watcher found the new folder
    // by itself.
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "build" });

    // Asked again for a folder made after its removal was reported (the folder made is reported
    // too, once watched).
    std::filesystem::remove_all(temp / "build");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "build" });
    temp.make_dir("build");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "build" });
    // This adds a second watch of the same form, so it takes two calls to unwatch to end the
    // reports.
    ASSERT_OK(watcher->watch(temp / "build"));
    temp.write_file("build/again.o", "x");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "build" });
    // Both watches of the form release the one system watch.
    watcher->unwatch(temp / "build");
    watcher->unwatch(temp / "build");
    temp.write_file("build/after.o", "x");
    EXPECT_TRUE(recorder.wait_for(0).empty());
}

TEST(DirWatcher, ABurstDoesNotWakeTheWatcherAtEveryEvent)
{
    test::TempDir temp;
    temp.make_dir("shown");
    Recorder recorder;
    auto watcher = make_watcher(recorder, temp);
    ASSERT_OK(watcher->watch(temp / "shown"));
    // Read after the watch is set up, so that starting the thread and adding watches do not count.
    auto before = test::watcher_wakeups();
    // The count is -1 when the thread is not found, which would otherwise spoil the difference
    // below.
    ASSERT_GE(before, 0) << "no thread named korvel-watch";

    // Each file gives two events (made, written and closed).
    constexpr int files = 4000;
    for (int i = 0; i < files; ++i)
        temp.write_file("shown/f" + std::to_string(i), "x");
    EXPECT_EQ(recorder.wait_for(1), std::vector<std::string> { temp / "shown" });
    // The queue is drained now and then while a window is open, many events a read; waking for
    // each event would cost thousands of switches.
    EXPECT_LT(test::watcher_wakeups() - before, files / 10);
}
