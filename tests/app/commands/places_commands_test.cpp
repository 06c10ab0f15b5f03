/*
 * Runs the places, disk_space, watch_dir and watch_repo commands through a command harness and
 * checks the JSON they answer, including the order of keys where a reader would see it. The
 * watching test puts real watchers into the harness's state, changes a folder on disk and polls
 * the emitted events until the change shows up.
 */
#include "app/watch/start_watching.h"

#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

class PlacesCommands : public test::HomeTest { };

TEST_F(PlacesCommands, PlacesAnswersFavoritesAndVolumesInKeyOrder)
{
    test::CommandHarness harness;
    auto answer = harness.call("places");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    ASSERT_TRUE(answer.value.contains("favorites"));
    EXPECT_EQ(answer.value.begin().key(), "favorites");
    auto const& home = answer.value["favorites"].at(0);
    // The dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(home.dump(), "{\"id\":\"home\",\"name\":\"home\",\"path\":\"" + this->home() + "\"}");
    auto const& root = answer.value["volumes"].at(0);
    EXPECT_EQ(root["path"], "/");
    std::vector<std::string> keys;
    for (auto const& [key, value] : root.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "name", "path", "total", "available", "removable", "ejectable" }));
}

TEST_F(PlacesCommands, DiskSpaceOfServersIsNull)
{
    test::CommandHarness harness;
    EXPECT_TRUE(harness.call("disk_space", { { "path", "sftp://box/home" } }).value.is_null());
    auto root = harness.call("disk_space", { { "path", home() } });
    ASSERT_TRUE(root.ok);
    EXPECT_EQ(root.value.begin().key(), "total");
    EXPECT_GT(root.value["total"].get<std::uint64_t>(), 0u);
}

TEST_F(PlacesCommands, WatchDirSendsDirChangedWithTheTextGiven)
{
    test::CommandHarness harness;
    harness.state().watchers = make_watchers(harness.app());
    temp().make_dir("shown");
    // The trailing slash matters: the event's payload must equal this text as given, not a tidied
    // path.
    auto given = temp() / "shown/";
    EXPECT_TRUE(harness.call("watch_dir", { { "pane", "left" }, { "path", given } }).value.is_null());
    temp().write_file("shown/new.txt", "x");
    bool seen = false;
    // At most 50 rounds of 100 ms, so a missing event fails the test after about five seconds,
    // while an early one ends the loop at once.
    for (int i = 0; i < 50 && !seen; ++i) {
        std::this_thread::sleep_for(100ms);
        for (auto const& event : harness.app().emitted())
            seen = seen || (event.event == "dir-changed" && event.payload == given);
    }
    EXPECT_TRUE(seen);
    // A server location stops the watch and records nothing.
    harness.call("watch_dir", { { "pane", "left" }, { "path", "sftp://box/x" } });
    EXPECT_FALSE(harness.state().watchers->watched(Watchers::Map::Folder, "left").has_value());
    EXPECT_TRUE(harness.call("watch_repo", { { "pane", "left" }, { "gitDir", nullptr } }).value.is_null());
}
