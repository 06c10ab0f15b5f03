/*
 * Runs Watchers against real directories, where a watch is keyed by a map (Folder or Repository)
 * and a name such as "left". update() moves or drops a watch, and watched() tells which path is
 * recorded for it. The first two tests look at that record alone. The last two change the disk and
 * wait for the callback given to DirWatcher::create, which stores its report under a mutex and
 * wakes the test through a condition variable.
 */
#include "app/watch/watchers.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    test::TempDir temp;
    // The callback ignores its path, as the test using this fixture reads just the record. Members
    // are destroyed in reverse order, so the watchers go before the directory they watch.
    Watchers watchers { DirWatcher::create([](std::string const&) { }, 50ms).release_value() };
};

}

TEST(Watchers, MovesReplacesAndDropsWatches)
{
    Fixture f;
    f.temp.make_dir("a");
    f.temp.make_dir("b");
    auto folder = Watchers::Map::Folder;
    f.watchers.update(folder, "left", f.temp / "a");
    f.watchers.update(folder, "left", f.temp / "a/");
    EXPECT_EQ(f.watchers.watched(folder, "left"), f.temp / "a"); // the same path changes nothing

    f.watchers.update(folder, "left", f.temp / "missing");
    EXPECT_FALSE(f.watchers.watched(folder, "left").has_value()); // released, nothing recorded

    f.watchers.update(folder, "left", f.temp / "b");
    // Both maps now hold "left". Clearing one with nullopt must leave the other's entry alone, so
    // the name by itself is not the key.
    f.watchers.update(Watchers::Map::Repository, "left", f.temp / "a");
    f.watchers.update(Watchers::Map::Repository, "left", std::nullopt);
    EXPECT_FALSE(f.watchers.watched(Watchers::Map::Repository, "left").has_value());
    EXPECT_EQ(f.watchers.watched(folder, "left"), f.temp / "b"); // the folder map is untouched
}

TEST(Watchers, WithoutAWatcherNothingIsRecorded)
{
    test::TempDir temp;
    Watchers watchers(nullptr);
    watchers.update(Watchers::Map::Folder, "left", temp.path());
    EXPECT_FALSE(watchers.watched(Watchers::Map::Folder, "left").has_value());
}

TEST(Watchers, TheSameFolderMadeAgainIsWatchedAgain)
{
    test::TempDir temp;
    temp.make_dir("repo");
    // The lock, the condition and the counter are declared before the watchers, so they outlive
    // the callback that refers to them.
    std::mutex lock;
    std::condition_variable changed;
    int reports = 0;
    Watchers watchers { DirWatcher::create(
        [&](std::string const&) {
            std::lock_guard guard(lock);
            ++reports;
            changed.notify_all();
        },
        50ms)
            .release_value() };
    auto seen = [&] {
        std::lock_guard guard(lock);
        return reports;
    };
    // Compares with a count taken earlier, so a report that comes before the wait begins still
    // counts. Gives false after 5 s without one.
    auto report_after = [&](int before) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return reports > before; });
    };
    watchers.update(Watchers::Map::Repository, "left", temp / "repo");
    int before = seen();
    std::filesystem::remove_all(temp / "repo");
    // Waits until the removal is reported, so the folder is not made again before the watcher has
    // noticed the loss.
    ASSERT_TRUE(report_after(before));
    temp.make_dir("repo");
    watchers.update(Watchers::Map::Repository, "left", temp / "repo"); // the pane asks again
    before = seen();
    temp.write_file("repo/HEAD", "x");
    EXPECT_TRUE(report_after(before));
}

TEST(Watchers, TheSameLinkRetargetedIsFollowed)
{
    test::TempDir temp;
    temp.make_dir("a");
    temp.make_dir("b");
    std::filesystem::create_directory_symlink(temp / "a", temp / "shown");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> reports;
    Watchers watchers { DirWatcher::create(
        [&](std::string const& path) {
            std::lock_guard guard(lock);
            reports.push_back(path);
            changed.notify_all();
        },
        50ms)
            .release_value() };
    auto shown = temp / "shown";
    watchers.update(Watchers::Map::Folder, "left", shown);
    // The link's path stays the same text while its target changes from a to b, so comparing path
    // strings alone would miss the move.
    std::filesystem::remove(shown);
    std::filesystem::create_directory_symlink(temp / "b", shown);
    watchers.update(Watchers::Map::Folder, "left", shown); // the pane reloads the same path
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "left"), shown);

    // Written through b's own path, yet the report expected below names the link, the path that
    // was asked for.
    temp.write_file("b/new.txt", "x");
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<std::string> { shown });
}
