/*
 * Checks that a location sent back in its displayed form, with U+FFFD where a name has bytes that
 * are not UTF-8, is led back to the real item on disk. The fixture creates such a folder and sends
 * commands through the harness, then reads the shared watcher table to see which path was taken. A
 * displayed text that fits two items must be refused and must also end the pane's earlier watch.
 * The last test drives the table directly to pin how request numbers decide between updates.
 */
#include "app/watch/watchers.h"
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// A name that is not UTF-8, and the text the interface shows for it.
constexpr char const* real_name = "bad\xFF";
constexpr char const* shown_name = "bad\uFFFD";

class ShownLocations : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // The table is replaced before any command runs, with a watcher whose callback does
        // nothing; these tests look only at which paths are recorded, not at change events.
        harness.state().watchers
            = std::make_shared<Watchers>(DirWatcher::create([](std::string const&) { }, 50ms).release_value());
        temp().make_dir(std::string(real_name) + "/.git");
        temp().write_file(std::string(real_name) + "/notes.txt", "x");
    }

    std::optional<std::string> watched(Watchers::Map map) { return harness.state().watchers->watched(map, "left"); }

    test::CommandHarness harness;
};

}

TEST_F(ShownLocations, WatchesAndTypedLocationsReachTheRealBytes)
{
    // Nothing on disk has the shown name, so a command that used this text literally would find no
    // folder.
    auto shown = temp() / shown_name;
    auto real = temp() / real_name;
    EXPECT_TRUE(harness.call("watch_dir", { { "pane", "left" }, { "path", shown } }).value.is_null());
    EXPECT_EQ(watched(Watchers::Map::Folder), real);
    EXPECT_TRUE(harness.call("watch_repo", { { "pane", "left" }, { "gitDir", shown + "/.git" } }).value.is_null());
    EXPECT_EQ(watched(Watchers::Map::Repository), real + "/.git");

    // The input is relative and is joined to the base. The file is found through the real bytes,
    // yet the answer carries the shown text again.
    auto resolved = harness.call("resolve_path", { { "input", std::string(shown_name) + "/notes.txt" }, { "base", temp().path() } });
    EXPECT_EQ(resolved.value, (Json { { "dir", shown }, { "select", shown + "/notes.txt" } }));
}

TEST_F(ShownLocations, ANameThatCouldBeTwoItemsIsRefusedAndWatchedNowhere)
{
    // Both watches are set while the text still fits one folder. Without them, the empty table at
    // the end would not prove that a refusal clears what the pane watched before.
    auto shown = temp() / shown_name;
    harness.call("watch_dir", { { "pane", "left" }, { "path", shown } });
    harness.call("watch_repo", { { "pane", "left" }, { "gitDir", shown + "/.git" } });
    // FE is as invalid as FF and is also shown as one U+FFFD, so from here on two folders share
    // the same displayed name.
    temp().make_dir("bad\xFE");

    struct Case {
        char const* command;
        Json args;
    };
    Case const cases[] = {
        { "watch_dir", { { "pane", "left" }, { "path", shown } } },
        { "watch_repo", { { "pane", "left" }, { "gitDir", shown + "/.git" } } },
        { "resolve_path", { { "input", shown }, { "base", "/" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = harness.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value.value("code", ""), "other") << answer.value.dump();
    }
    EXPECT_EQ(watched(Watchers::Map::Folder), std::nullopt);
    EXPECT_EQ(watched(Watchers::Map::Repository), std::nullopt);
}

TEST(WatchersOrder, ARequestThatFinishesLateChangesNothing)
{
    // The commands run as tasks: a pane's older request may come to the table after its newer one.
    test::TempDir temp;
    temp.make_dir("old");
    temp.make_dir("new");
    Watchers watchers(DirWatcher::create([](std::string const&) { }, 50ms).release_value());
    watchers.update(Watchers::Map::Folder, "left", temp / "new", 2);
    // Request 1 arrives after request 2 for the same pane and map, so it must leave "new" in
    // place.
    watchers.update(Watchers::Map::Folder, "left", temp / "old", 1);
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "left"), temp / "new");
    watchers.update(Watchers::Map::Folder, "right", temp / "old", 1); // Each pane counts alone.
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "right"), temp / "old");
    // Clearing is numbered like any other update: 3 is above 2, so the watch ends.
    watchers.update(Watchers::Map::Folder, "left", std::nullopt, 3);
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "left"), std::nullopt);
}
